#pragma once
// Thread: main. Small pictures at web addresses for the gallery's tiles (photo
// results, media thumbnails): each address is fetched once per run (http and https
// only, at most 8 MB), decoded downscaled, and kept in memory; a view asks for the
// picture when it paints and is repainted once it arrives.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace brevanto {

class RemotePictures {
 public:
  static RemotePictures& shared();

  // The picture when it has arrived; else a null image, and the fetch starts (once)
  // with `repaint` updated when it ends.
  QImage picture(const std::string& address, QWidget* repaint);
  // The address was fetched and gave no picture (or may not be fetched at all).
  bool failed(const std::string& address) const { return failed_.contains(address); }

 private:
  void arrived(const std::string& address, QImage image);

  std::map<std::string, QImage> pictures_;
  std::set<std::string> failed_;
  std::set<std::string> fetching_;
  std::map<std::string, std::vector<QPointer<QWidget>>> waiting_;
};

// Paints the address's picture cover-fitted into `area`, a dark field while it is
// missing.
void paintRemotePicture(QPainter& painter, const QRectF& area, const std::string& address, QWidget* repaint);

}  // namespace brevanto
