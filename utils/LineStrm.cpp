#include "utils/LineStrm.h"

#include <cstring>

#include "utils/Streams.h"

bool TLineStream::Refill() {
  if (!Stream) return false;
  // Drop delivered text first, so the buffer never grows past a line and a
  // chunk however long the file.
  if (m_start > 0) {
    Buffer.erase(0, m_start);
    m_start = 0;
  }
  const size_t old = Buffer.size();
  Buffer.resize(old + size_t(ChunkSize));
  const int64_t got = Stream->Read(Buffer.data() + old, ChunkSize);
  Buffer.resize(old + size_t(got > 0 ? got : 0));
  return got > 0;
}

bool TLineStream::NextLine(std::string& Line) {
  size_t searchFrom = m_start;
  bool exhausted = false;
  for (;;) {
    const char* begin = Buffer.data() + m_start;
    const size_t n = Buffer.size() - m_start;
    size_t p = std::string::npos;
    for (size_t i = searchFrom - m_start; i < n; ++i)
      if (begin[i] == '\r' || begin[i] == '\n') {
        p = i;
        break;
      }
    if (p != std::string::npos) {
      // A line end as the last byte may be the first half of a pair whose
      // second half is still in the stream: read on before deciding.
      if (p + 1 == n && !exhausted) {
        const size_t rel = p;
        if (!Refill()) exhausted = true;
        searchFrom = m_start + rel;
        continue;
      }
      const char c = begin[p];
      Line.assign(begin, p);
      size_t next = p + 1;
      if (next < n && (begin[next] == '\r' || begin[next] == '\n') && begin[next] != c) ++next;
      m_start += next;
      ++LineNumber;
      return true;
    }
    searchFrom = Buffer.size();
    const size_t rel = searchFrom - m_start;
    if (!exhausted && Refill()) {
      searchFrom = m_start + rel;
      continue;
    }
    exhausted = true;
    if (n == 0 && AtEnd) return false;
    Line.assign(Buffer.data() + m_start, Buffer.size() - m_start);
    Buffer.clear();
    m_start = 0;
    AtEnd = true;
    ++LineNumber;
    return true;
  }
}
