#include "wutils/gui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "utils/Streams.h"

TQtClipboard::TQtClipboard() = default;
TQtClipboard::~TQtClipboard() = default;

QString TQtClipboard::MimeType(uint32_t format) const {
  if (format == TextFormat()) return QStringLiteral("text/plain");
  return QStringLiteral("application/x-orvante-format-%1").arg(format);
}

void TQtClipboard::Open() {
  ++m_openCount;
}

void TQtClipboard::Close() {
  if (m_openCount == 0) return;
  if (--m_openCount == 0) Publish();
}

QMimeData* TQtClipboard::Pending() {
  if (!m_pending) m_pending = std::make_unique<QMimeData>();
  return m_pending.get();
}

void TQtClipboard::Publish() {
  // The system clipboard takes ownership of what it is given.
  if (m_pending) QGuiApplication::clipboard()->setMimeData(m_pending.release());
}

void TQtClipboard::SetText(std::string_view text) {
  Pending()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  if (m_openCount == 0) Publish();
}

void TQtClipboard::SetData(uint32_t format, const void* data, size_t size) {
  if (format == TextFormat()) {
    SetText(std::string_view(static_cast<const char*>(data), size));
    return;
  }
  Pending()->setData(MimeType(format), QByteArray(static_cast<const char*>(data), qsizetype(size)));
  if (m_openCount == 0) Publish();
}

bool TQtClipboard::GetData(uint32_t format, TStream& stream) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  QByteArray bytes;
  if (format == TextFormat()) {
    if (!data->hasText()) return false;
    bytes = data->text().toUtf8();
  } else {
    const QString type = MimeType(format);
    if (!data->hasFormat(type)) return false;
    bytes = data->data(type);
  }
  if (!bytes.isEmpty()) stream.WriteBuffer(bytes.constData(), int64_t(bytes.size()));
  return true;
}

bool TQtClipboard::HasFormat(uint32_t format) const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  if (format == TextFormat()) return data->hasText();
  return data->hasFormat(MimeType(format));
}
