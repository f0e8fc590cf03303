/*
 * Collects puts into one QMimeData and gives it to the system clipboard when the outermost session
 * closes, or at once when no session is open. Reads ask the system clipboard directly, so data put
 * in an open session shows up in GetData and HasFormat only after the last Close. Both directions
 * name a numbered format through MimeType, which keeps what is written and what is looked up in
 * step.
 */
#include "wutils/gui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <map>
#include <mutex>
#include <string>

#include "utils/Streams.h"

namespace {
// Above the engine's own private numbers.
constexpr uint32_t kFirstMimeFormat = 0xC800;
std::mutex g_mimeLock;
std::map<uint32_t, QString>& MimeFormats() {
  static std::map<uint32_t, QString> formats;
  return formats;
}
} // namespace

// Numbers run on from the first: one new type gets 0xC800, the next 0xC801. No entry is ever
// removed, so the map's size always gives a free number. The lock covers search and insertion
// together, or two threads could register one type twice.
uint32_t TQtClipboard::RegisterMimeFormat(const std::string& mimeType) {
  const std::lock_guard<std::mutex> lock(g_mimeLock);
  auto& formats = MimeFormats();
  const QString type = QString::fromStdString(mimeType);
  for (const auto& [number, name] : formats)
    if (name == type) return number;
  const uint32_t number = kFirstMimeFormat + uint32_t(formats.size());
  formats.emplace(number, type);
  return number;
}

TQtClipboard::TQtClipboard() = default;
TQtClipboard::~TQtClipboard() = default;

QString TQtClipboard::MimeType(uint32_t format) const {
  if (format == TextFormat()) return QStringLiteral("text/plain");
  {
    const std::lock_guard<std::mutex> lock(g_mimeLock);
    auto it = MimeFormats().find(format);
    if (it != MimeFormats().end()) return it->second;
  }
  return QStringLiteral("application/x-orvante-format-%1").arg(format);
}

void TQtClipboard::Open() {
  ++m_openCount;
}

// Sessions nest, and only the Close that brings the count back to 0 publishes. A Close without an
// Open is ignored.
void TQtClipboard::Close() {
  if (m_openCount == 0) return;
  if (--m_openCount == 0) Publish();
}

QMimeData* TQtClipboard::Pending() {
  if (!m_pending) m_pending = std::make_unique<QMimeData>();
  return m_pending.get();
}

// Releasing leaves m_pending null, so the next put starts with empty data. A session without puts
// leaves the clipboard as it was.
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
  // QByteArray copies the bytes here, so the caller's buffer need not outlive the call.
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
  // An entry that is present but empty writes nothing and still counts as found.
  if (!bytes.isEmpty()) stream.WriteBuffer(bytes.constData(), int64_t(bytes.size()));
  return true;
}

bool TQtClipboard::HasFormat(uint32_t format) const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  if (format == TextFormat()) return data->hasText();
  return data->hasFormat(MimeType(format));
}
