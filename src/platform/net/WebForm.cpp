/*
 * Builds a multipart HTTP body out of parts and reads it as one device. Each adding method stores
 * a part whose head, from boundary line to blank line, is already written; a file part keeps only
 * its path and range. body() turns the parts into a list of byte and file pieces, ends it with the
 * closing boundary and hands it to a FormBody, which maps a read position to the right piece.
 * whole() drains such a device into memory.
 */
#include "platform/net/WebForm.h"

#include <QFile>
#include <QIODevice>

#include "foundation/Text.h"

namespace brevanto {

namespace {

QByteArray quoted(const QByteArray& name) {
  return QByteArray::fromStdString(formDataQuoted(std::string_view(name.constData(), std::size_t(name.size()))));
}

// The form's pieces one after another: bytes, or a file read where the body is.
class FormBody final : public QIODevice {
 public:
  struct Piece {
    QByteArray bytes;
    std::unique_ptr<QFile> file;
    qint64 from = 0;  // where its bytes begin in the file
    qint64 size = 0;
    qint64 start = 0;  // where it begins in the body
  };

  // Lays the pieces end to end: sizes 100, 50 and 2 get starts 0, 100 and 150, and a total of 152.
  // Both are fixed here, so a piece's size must be final before it is passed in.
  explicit FormBody(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    for (Piece& piece : pieces_) {
      piece.start = size_;
      size_ += piece.size;
    }
  }

  // Random access: readData() works from pos(), so a read may begin anywhere in the body.
  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  // Fills the buffer across piece borders. With pieces of 100, 50 and 2 bytes, a read of 40 at 120
  // skips the first, takes 30 from offset 20 of the second, then the last 2, and returns 32. At
  // the end of the body it returns 0.
  qint64 readData(char* data, qint64 most) override {
    qint64 at = pos();
    qint64 done = 0;
    for (Piece& piece : pieces_) {
      if (done == most) break;
      if (at >= piece.start + piece.size) continue;
      const qint64 offset = at - piece.start;
      const qint64 wanted = std::min(most - done, piece.size - offset);
      if (piece.file) {
        if (!piece.file->seek(piece.from + offset)) return -1;
        const qint64 got = piece.file->read(data + done, wanted);
        // A file shorter now than when the form was made would send a torn body.
        if (got != wanted) return -1;
      } else {
        std::copy_n(piece.bytes.constData() + offset, wanted, data + done);
      }
      done += wanted;
      at += wanted;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::vector<Piece> pieces_;
  qint64 size_ = 0;
};

// A media type on one line of its own: a line break in it can't add a header.
QByteArray oneLine(QByteArray text) { return text.replace('\r', "").replace('\n', ""); }

}  // namespace

// The boundary goes into every delimiter as given, so it must not occur inside a part's content.
WebForm::WebForm(QByteArray boundary) : boundary_(std::move(boundary)) {}

WebForm WebForm::related(QByteArray boundary) {
  WebForm body(std::move(boundary));
  // Changes only what mediaType() reports; the shape of a part's head depends on which method adds
  // it.
  body.related_ = true;
  return body;
}

WebForm& WebForm::field(QByteArray name, QByteArray value, QByteArray mediaType) {
  Part part;
  part.head = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) + "\"\r\n";
  if (!mediaType.isEmpty()) part.head += "Content-Type: " + oneLine(std::move(mediaType)) + "\r\n";
  part.head += "\r\n";
  part.value = std::move(value);
  parts_.push_back(std::move(part));
  return *this;
}

WebForm& WebForm::file(QByteArray name, std::filesystem::path path, QByteArray fileName, QByteArray mediaType,
                       qint64 offset, qint64 length) {
  return segment(fileHead(name, fileName, std::move(mediaType)), std::move(path), offset, length);
}

WebForm& WebForm::segment(QByteArray head, std::filesystem::path path, qint64 offset, qint64 length) {
  Part part;
  part.head = std::move(head);
  part.file = std::move(path);
  part.isFile = true;
  // A negative offset becomes 0, while a negative length is kept and means "to the file's end"
  // once body() measures the file.
  part.offset = std::max<qint64>(offset, 0);
  part.length = length;
  parts_.push_back(std::move(part));
  return *this;
}

WebForm& WebForm::heldFile(QByteArray name, QByteArray bytes, QByteArray fileName, QByteArray mediaType) {
  Part part;
  part.head = fileHead(name, fileName, std::move(mediaType));
  part.value = std::move(bytes);
  parts_.push_back(std::move(part));
  return *this;
}

QByteArray WebForm::fileHead(const QByteArray& name, const QByteArray& fileName, QByteArray mediaType) const {
  return "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) + "\"; filename=\"" +
         quoted(fileName) + "\"\r\nContent-Type: " + oneLine(std::move(mediaType)) + "\r\n\r\n";
}

WebForm& WebForm::part(QByteArray mediaType, QByteArray bytes) {
  Part part;
  part.head = partHead(std::move(mediaType));
  part.value = std::move(bytes);
  parts_.push_back(std::move(part));
  return *this;
}

WebForm& WebForm::filePart(QByteArray mediaType, std::filesystem::path path, qint64 offset, qint64 length) {
  return segment(partHead(std::move(mediaType)), std::move(path), offset, length);
}

QByteArray WebForm::partHead(QByteArray mediaType) const {
  return "--" + boundary_ + "\r\nContent-Type: " + oneLine(std::move(mediaType)) + "\r\n\r\n";
}

QByteArray WebForm::mediaType() const { return related_ ? "multipart/related" : "multipart/form-data"; }

QByteArray WebForm::contentType() const { return mediaType() + "; boundary=\"" + boundary_ + "\""; }

std::unique_ptr<QIODevice> WebForm::body() const {
  std::vector<FormBody::Piece> pieces;
  bool readable = true;
  const auto bytes = [&pieces](QByteArray b) {
    FormBody::Piece piece;
    piece.size = b.size();
    piece.bytes = std::move(b);
    pieces.push_back(std::move(piece));
  };
  for (const Part& part : parts_) {
    bytes(part.head);
    if (part.isFile) {
      FormBody::Piece piece;
      piece.file = std::make_unique<QFile>(QString::fromStdString(part.file.string()));
      // After one file fails to open, the later ones are not tried.
      readable = readable && piece.file->open(QIODevice::ReadOnly);
      // An offset past the file's end gives 0, not a negative size: 1000 bytes from 400 leave 600,
      // from 1200 none.
      const qint64 rest = readable ? std::max<qint64>(piece.file->size() - part.offset, 0) : 0;
      piece.from = part.offset;
      // A segment is as long as it was asked to be: a file shorter now fails the read.
      piece.size = part.length >= 0 ? part.length : rest;
      pieces.push_back(std::move(piece));
      bytes("\r\n");
    } else {
      // The line break after the content belongs to the next boundary line, not to the value.
      bytes(part.value + "\r\n");
    }
  }
  bytes("--" + boundary_ + "--\r\n");
  auto device = std::make_unique<FormBody>(std::move(pieces));
  if (readable) device->open(QIODevice::ReadOnly);
  return device;
}

QByteArray WebForm::whole() const {
  const std::unique_ptr<QIODevice> device = body();
  if (!device->isOpen()) return {};
  QByteArray bytes = device->readAll();
  // A failed read can leave readAll() with only the bytes before it, so the size is compared and a
  // partial body dropped.
  return bytes.size() == device->size() ? bytes : QByteArray();
}

}  // namespace brevanto
