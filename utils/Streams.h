// Byte streams (file, memory) and string lists: the containers that readers,
// writers, windows and the clipboard pass text and data through. Sizes and
// positions are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/RunTime.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  // Read/Write return the number of bytes moved (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t p) { Seek(p, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }

  // Raise EReadError "Stream read error" / EWriteError "Stream write error"
  // when fewer bytes than asked could be moved.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), int64_t(s.size())); }
  // Copies count bytes from source (count 0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
  // The remaining bytes from the current position as a string.
  std::string ReadRest();
};

// File modes: one of the open modes, or fmCreate; share modes are accepted
// for compatibility and do not lock anything here.
enum : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class THandleStream : public TStream {
public:
  explicit THandleStream(int handle) : m_handle(handle) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return m_handle; }

protected:
  int m_handle = -1;
};

class TFileStream : public THandleStream {
public:
  // EFOpenError "Cannot open file "name". reason" or EFCreateError "Cannot create file ...".
  TFileStream(const std::string& fileName, uint32_t mode);
  ~TFileStream() override;
  // Flushes written data to the disk (fsync).
  void Flush();
  const std::string& FileName() const { return m_fileName; }

private:
  std::string m_fileName;
};

// A stream over memory it may or may not own; reading and seeking.
class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override; // raises unless overridden
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return m_size; }
  void* Memory() const { return m_memory; }
  // One byte as Read(&c, 1) gives it, without the virtual call: readers that
  // must keep this stream's position their own go byte by byte.
  bool ReadByte(uint8_t& c) {
    if (m_position < 0 || m_position >= m_size) return false;
    c = static_cast<const uint8_t*>(m_memory)[m_position++];
    return true;
  }
  void SaveToStream(TStream& s);
  void SaveToFile(const std::string& fileName);

protected:
  void SetPointer(void* p, int64_t size) {
    m_memory = p;
    m_size = size;
  }
  void* m_memory = nullptr;
  int64_t m_size = 0;
  int64_t m_position = 0;
};

// A growable memory stream that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view initial); // position left at 0
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream& s);
  void LoadFromFile(const std::string& fileName);
  int64_t Capacity() const { return m_capacity; }
  void SetCapacity(int64_t n);
  std::string DataString() const {
    return std::string(static_cast<const char*>(m_memory), size_t(m_size));
  }

private:
  int64_t m_capacity = 0;
};

// ---------------------------------------------------------------------------
// String lists

class TStrings {
public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual std::string Get(int i) const = 0;
  virtual void Put(int i, const std::string& s) = 0;
  virtual void Insert(int i, const std::string& s) = 0;
  virtual void Delete(int i) = 0;
  virtual void Clear() = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}

  int Add(const std::string& s) {
    Insert(Count(), s);
    return Count() - 1;
  }
  std::string operator[](int i) const { return Get(i); }
  // Lines joined, each followed by LF.
  std::string Text() const;
  // Splits at CR, LF or CR LF; a final line end adds no empty line.
  void SetText(std::string_view text);
  int IndexOf(std::string_view s) const; // ASCII case ignored; -1 when absent
  void AddStrings(const TStrings& other);
  void Assign(const TStrings& other);
  void LoadFromStream(TStream& s);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& s) const;
  void SaveToFile(const std::string& fileName) const;
};

class TStringList : public TStrings {
public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> init) : m_items(init) {}
  int Count() const override { return int(m_items.size()); }
  std::string Get(int i) const override;
  void Put(int i, const std::string& s) override;
  void Insert(int i, const std::string& s) override;
  void Delete(int i) override;
  void Clear() override { m_items.clear(); }
  std::vector<std::string>& Items() { return m_items; }
  const std::vector<std::string>& Items() const { return m_items; }

private:
  std::vector<std::string> m_items;
};
