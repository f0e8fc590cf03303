// Lines out of a byte stream, whatever the line ends (LF, CR, CR LF or
// LF CR), without loading the whole file.
#pragma once

#include <cstdint>
#include <string>

class TStream;

class TLineStream {
public:
  // The stream is not owned and must outlive the line stream.
  explicit TLineStream(TStream* AStream) : Stream(AStream) {}
  // The next line without its end; false when the stream is used up. A
  // stream ending with a line end gives one more, empty, line.
  bool NextLine(std::string& Line);

  static constexpr int64_t ChunkSize = 10000;
  TStream* Stream;
  // Read but not yet delivered text starts at m_start.
  std::string Buffer;
  int32_t LineNumber = 0;
  bool AtEnd = false;

private:
  // Appends a chunk; false when the stream gave nothing.
  bool Refill();
  size_t m_start = 0;
};
