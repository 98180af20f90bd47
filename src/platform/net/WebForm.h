#pragma once
// Thread: any. A multipart body read as it is sent: a file's bytes come from disk
// while the upload goes, never all into memory. A form (multipart/form-data) is
// text fields and files, their names and file names quoted as browsers quote them,
// so that none can end its header or add a part of its own. A related body
// (multipart/related, RFC 2387) is parts that say only their media type, the first
// one the root: a resource's metadata followed by its media, say.

#include <filesystem>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace brevanto {

class WebForm {
 public:
  // A multipart/form-data form.
  explicit WebForm(QByteArray boundary);
  // A multipart/related body: parts added by part() and filePart().
  static WebForm related(QByteArray boundary);

  // A text field; with a media type, a part that says what its value is (JSON, say).
  WebForm& field(QByteArray name, QByteArray value, QByteArray mediaType = {});
  // The file is read when the body is; its name in the form is `fileName`. With a
  // length, only that many bytes from `offset` (one segment of a larger upload).
  WebForm& file(QByteArray name, std::filesystem::path path, QByteArray fileName, QByteArray mediaType,
                qint64 offset = 0, qint64 length = -1);
  // A file part of bytes the caller holds already (a picture read and checked, a
  // script of the program's own).
  WebForm& heldFile(QByteArray name, QByteArray bytes, QByteArray fileName, QByteArray mediaType);

  // A part of a related body: bytes the caller holds, with their media type.
  WebForm& part(QByteArray mediaType, QByteArray bytes);
  // A part of a related body read from the file as the body is (from `offset`, and
  // only `length` bytes when given).
  WebForm& filePart(QByteArray mediaType, std::filesystem::path path, qint64 offset = 0, qint64 length = -1);

  const QByteArray& boundary() const { return boundary_; }
  // "multipart/form-data" or "multipart/related".
  QByteArray mediaType() const;
  // The media type with the boundary quoted ("multipart/form-data; boundary="…""),
  // the request's "Content-Type".
  QByteArray contentType() const;

  // The body, opened for reading, its size known; made afresh for every try (a
  // WebRequest's bodySource). A file that can no longer be opened leaves it closed,
  // and one that changed its length while it is read fails the read: either fails
  // the request.
  std::unique_ptr<QIODevice> body() const;
  // The body in one piece, for a form of held parts small enough to send at once;
  // empty when a file part can't be read whole.
  QByteArray whole() const;

 private:
  QByteArray fileHead(const QByteArray& name, const QByteArray& fileName, QByteArray mediaType) const;
  QByteArray partHead(QByteArray mediaType) const;
  // A part of the file's bytes from `offset`, `length` of them, after its head.
  WebForm& segment(QByteArray head, std::filesystem::path path, qint64 offset, qint64 length);

  struct Part {
    QByteArray head;   // the boundary line and the part's headers
    QByteArray value;  // a field's value or a held file's bytes
    std::filesystem::path file;
    bool isFile = false;
    qint64 offset = 0;
    qint64 length = -1;  // to the file's end
  };
  QByteArray boundary_;
  bool related_ = false;
  std::vector<Part> parts_;
};

}  // namespace brevanto
