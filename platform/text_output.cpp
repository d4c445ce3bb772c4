// The output stream of a text file of the run's own: a small buffer over the
// descriptor that was opened in one step, so that what the stream writes can
// go nowhere but into that file. It writes through the file system in use,
// as every other write of the layer does.

#include <cerrno>
#include <cstring>
#include <streambuf>

#include "platform/file_system.h"
#include "platform/layer.h"
#include "platform/platform.h"

class TextOutputFile::Buffer : public std::streambuf {
 public:
  Buffer() { setp(acBytes_, acBytes_ + sizeof acBytes_); }
  ~Buffer() override { Close(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void Attach(int iFile) {
    Close();
    iFile_ = iFile;
    failure_.clear();
  }
  bool IsOpen() const { return iFile_ >= 0; }

  // False when some of what was written is lost.
  bool Close() {
    if (iFile_ < 0) return true;
    WriteOut();
    std::error_code error = Fs().Close(iFile_);
    if (error && !failure_) failure_ = error;
    iFile_ = -1;
    return !failure_;
  }

  const std::error_code& Failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override {
    if (!WriteOut()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return WriteOut() ? 0 : -1; }

 private:
  // Writes the bytes held back, each '\n' as this system ends a text line.
  bool WriteOut() {
    std::size_t uHeld = static_cast<std::size_t>(pptr() - pbase());
    setp(acBytes_, acBytes_ + sizeof acBytes_);
    if (iFile_ < 0 && uHeld > 0 && !failure_) failure_ = ErrnoError(EBADF);  // written before it was opened
    if (iFile_ < 0 || failure_) return uHeld == 0 && !failure_;
    std::size_t uLineEnd = std::strlen(TEXT_LINE_END);
    std::size_t uStart = 0;
    for (std::size_t i = 0; i <= uHeld && !failure_; ++i) {
      bool bEnd = i == uHeld;
      if (!bEnd && (acBytes_[i] != '\n' || uLineEnd == 1)) continue;
      WriteThroughFileSystem(acBytes_ + uStart, i - uStart);
      if (!bEnd) WriteThroughFileSystem(TEXT_LINE_END, uLineEnd);
      uStart = i + 1;
    }
    return !failure_;
  }

  // Every byte through the file system in use, or the first failure kept.
  void WriteThroughFileSystem(const char* pBytes, std::size_t uCount) {
    while (uCount > 0 && !failure_) {
      std::size_t uWritten = 0;
      std::error_code error = Fs().Write(iFile_, pBytes, uCount, uWritten);
      if (error || uWritten == 0) {
        failure_ = error ? error : ErrnoError(ENOSPC);  // a write that stores nothing: no room
        return;
      }
      pBytes += uWritten;
      uCount -= uWritten;
    }
  }

  char acBytes_[4096];
  int iFile_ = -1;
  std::error_code failure_;  // the first write or close that failed
};

TextOutputFile::TextOutputFile() : std::ostream(nullptr), pBuffer_(new Buffer) { rdbuf(pBuffer_.get()); }

TextOutputFile::~TextOutputFile() { pBuffer_->Close(); }

void TextOutputFile::Attach(int iFile) { pBuffer_->Attach(iFile); }

bool TextOutputFile::is_open() const { return pBuffer_->IsOpen(); }

void TextOutputFile::close() {
  if (pBuffer_->IsOpen() && !pBuffer_->Close()) setstate(std::ios::failbit);
}

std::error_code TextOutputFile::Failure() const { return pBuffer_->Failure(); }
