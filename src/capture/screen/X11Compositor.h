#pragma once
// Thread: the screen grabber's, over its connection. The picture of a display or an
// area without the program's own windows (OwnWindows.h), composed by the X server.
// Every top-level window is redirected, automatically, so the screen looks the same
// to the person while each window keeps its whole picture in a pixmap of its own.
// Where one of ours shows, the frame is drawn again with Render from the root's
// background and the other windows beneath and above it, in stacking order
// (ScreenComposition.h), into a pixmap the grabber reads as it reads the root;
// while none of ours shows, the root is read as it is. The root's background comes
// from a window of the compositor's own at the bottom of the stack, redirected by
// hand so that it never shows and lets the pointer through, that paints the root's
// background as its own. Where a compositing manager holds the windows already, no
// such window can be had and black stands in for the background.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include "capture/screen/ScreenComposition.h"

namespace brevanto {

class X11Compositor {
 public:
  // Where a grab reads the picture from, and from which point of it.
  struct Source {
    xcb_drawable_t drawable = 0;
    int x = 0, y = 0;
    bool composed = false;  // drawn without our windows
  };

  // Whether the display can compose: Composite 0.2 (windows' pixmaps), Render and
  // Shape 1.1 (the pointer let through).
  static bool available(xcb_connection_t* c);
  // A compositor of `region` (root pixels); none when the display can't compose.
  // `shapeEvents` is the shape extension's first event. The root's substructure
  // changes and property changes are the caller's to select.
  static std::unique_ptr<X11Compositor> make(xcb_connection_t* c, xcb_screen_t* screen, const ScreenRect& region,
                                             int shapeEvents);
  ~X11Compositor();
  X11Compositor(const X11Compositor&) = delete;
  X11Compositor& operator=(const X11Compositor&) = delete;

  // An event of the connection: the windows' changes are followed from it.
  void follow(const xcb_generic_event_t* event);
  // The region's picture now.
  Source compose();
  // Whether the changes followed since the last compose() change what it draws.
  bool stale();

  // What it draws without, after the changes followed so far: the root's mapped
  // children, bottom to top (for tests and the log).
  const std::vector<StackedWindow>& stack();
  bool hasBackground() const { return background_ != 0; }

 private:
  struct Format {
    xcb_render_pictformat_t id = 0;
    bool alpha = false;
  };
  // A child of the root as the compositor last saw it.
  struct Known {
    std::optional<bool> own;                       // unknown until asked
    std::optional<std::vector<ScreenRect>> shape;  // relative to its inside; empty: unshaped
    bool shapeWatched = false;
    xcb_pixmap_t pixmap = 0;  // its named picture, for its size then
    xcb_render_picture_t picture = 0;
    int width = 0, height = 0, border = 0;
    xcb_visualid_t visual = 0;
  };

  X11Compositor(xcb_connection_t* c, xcb_screen_t* screen, const ScreenRect& region, int shapeEvents);
  bool start();
  void makeBackground();
  void rebuild();
  void findOwners(const std::vector<xcb_window_t>& unknown);
  void findShapes(const std::vector<xcb_window_t>& wanted);
  xcb_render_picture_t pictureOf(xcb_window_t window);
  void release(Known& known);
  Format formatOf(xcb_visualid_t visual) const;

  xcb_connection_t* const c_;
  xcb_screen_t* const screen_;
  const ScreenRect region_;
  const int shapeEvents_;
  std::unordered_map<xcb_visualid_t, Format> formats_;
  Format rootFormat_;
  xcb_atom_t backgroundAtoms_[3] = {};  // the properties wallpaper setters give the root
  xcb_pixmap_t canvas_ = 0;
  xcb_render_picture_t canvasPicture_ = 0, rootPicture_ = 0;
  xcb_window_t standIn_ = 0;
  xcb_pixmap_t backgroundPixmap_ = 0;
  xcb_render_picture_t background_ = 0;
  bool redirected_ = false;
  bool dirty_ = true;
  bool backgroundDirty_ = false;
  std::unordered_map<xcb_window_t, Known> known_;
  std::vector<StackedWindow> stack_;
  ScreenCompositionPlan drawn_;  // the last compose()'s
};

}  // namespace brevanto
