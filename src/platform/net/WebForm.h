#pragma once
// Thread: any. A multipart/form-data body of text fields and files, read as it is
// sent: a file's bytes come from disk while the upload goes, never all into memory.
// Names and file names are quoted as browsers quote them, so that none can end its
// header or add a part of its own.

#include <filesystem>
#include <memory>
#include <vector>

#include <QByteArray>

class QIODevice;

namespace brevanto {

class WebForm {
 public:
  explicit WebForm(QByteArray boundary);

  WebForm& field(QByteArray name, QByteArray value);
  // The file is read when the body is; its name in the form is `fileName`.
  WebForm& file(QByteArray name, std::filesystem::path path, QByteArray fileName, QByteArray mediaType);

  const QByteArray& boundary() const { return boundary_; }
  // "multipart/form-data; boundary="…"", the request's "Content-Type".
  QByteArray contentType() const;

  // The body, opened for reading, its size known; made afresh for every try (a
  // WebRequest's bodySource). A file that can no longer be opened leaves it closed,
  // and one that changed its length while it is read fails the read: either fails
  // the request.
  std::unique_ptr<QIODevice> body() const;

 private:
  struct Part {
    QByteArray head;  // the boundary line and the part's headers
    QByteArray value;
    std::filesystem::path file;
    bool isFile = false;
  };
  QByteArray boundary_;
  std::vector<Part> parts_;
};

}  // namespace brevanto
