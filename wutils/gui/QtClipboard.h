// The system clipboard behind the engine's clipboard interface: plain text
// as the text format, every numbered format as a private MIME type of its
// own. Puts of one open session are handed to the system together.
#pragma once

#include <memory>

#include <QMimeData>
#include <QString>

#include "wutils/Clipboard.h"

class TQtClipboard : public TClipboard {
public:
  TQtClipboard();
  ~TQtClipboard() override;
  void Open() override;
  void Close() override;
  void SetText(std::string_view text) override;
  void SetData(uint32_t format, const void* data, size_t size) override;
  bool GetData(uint32_t format, TStream& stream) override;
  bool HasFormat(uint32_t format) const override;

  // The MIME type a format travels under.
  QString MimeType(uint32_t format) const;
  // A format that travels under a MIME type of the platform's own (the
  // pasted file list "text/uri-list"): the same number for the same type.
  static uint32_t RegisterMimeFormat(const std::string& mimeType);

private:
  // The data of the open session, or of one put outside a session.
  QMimeData* Pending();
  void Publish();
  std::unique_ptr<QMimeData> m_pending;
  int32_t m_openCount = 0;
};
