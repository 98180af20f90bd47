/*
 * Builds a picture of one region of the screen with our own windows taken out, by drawing what
 * lies beneath them from the off-screen pixmaps the Composite extension keeps. follow takes the
 * connection's events and mostly just marks what is out of date; the stack of windows is read
 * again on the next call of stack, stale or compose. compose turns the stack into a plan, copies
 * the screen to a canvas and redraws the planned layers over it, or points at the root window when
 * there is nothing to redraw. What was learnt of each window (owner, shape, size, picture) is kept
 * in known_ between rebuilds, so that a change costs few questions to the server.
 */
#include "capture/screen/X11Compositor.h"

#include <algorithm>
#include <unordered_set>

#include <xcb/composite.h>
#include <xcb/shape.h>

#include "capture/screen/OwnWindows.h"
#include "capture/screen/XcbSupport.h"

namespace brevanto {

namespace {

// A window manager's frame holds the client window a level or two down.
constexpr int kClientDepth = 3;

bool overlapsAny(const ScreenRect& r, const std::vector<ScreenRect>& rects) {
  return std::any_of(rects.begin(), rects.end(), [&](const ScreenRect& o) { return !intersect(r, o).empty(); });
}

// Render's rectangles, moved by (dx, dy).
std::vector<xcb_rectangle_t> rectangles(const std::vector<ScreenRect>& rects, int dx, int dy) {
  // X rectangles hold 16-bit positions and sizes, hence the casts. With a region that starts at x
  // 1920, dx is -1920 and a rectangle at x 2000 lands at 80 on the canvas.
  std::vector<xcb_rectangle_t> out;
  out.reserve(rects.size());
  for (const auto& r : rects)
    out.push_back({static_cast<std::int16_t>(r.x + dx), static_cast<std::int16_t>(r.y + dy),
                   static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)});
  return out;
}

}  // namespace

bool X11Compositor::available(xcb_connection_t* c) {
  for (xcb_extension_t* extension : {&xcb_composite_id, &xcb_render_id, &xcb_shape_id}) {
    const auto* present = xcb_get_extension_data(c, extension);
    if (present == nullptr || !present->present) return false;
  }
  // Asking for the version is also how a client announces itself to Composite, and must come
  // before its other requests.
  const xcb::Reply<xcb_composite_query_version_reply_t> composite(
      xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  const xcb::Reply<xcb_shape_query_version_reply_t> shape(
      xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
  // Naming a window's pixmap needs Composite 0.2, and setting an input shape needs Shape 1.1; both
  // are used below.
  return composite && (composite->major_version > 0 || composite->minor_version >= 2) && shape &&
         (shape->major_version > 1 || shape->minor_version >= 1);
}

std::unique_ptr<X11Compositor> X11Compositor::make(xcb_connection_t* c, xcb_screen_t* screen, const ScreenRect& region,
                                                   int shapeEvents) {
  // An empty region is refused first because X does not make pixmaps of zero width or height.
  if (region.empty() || !available(c)) return nullptr;
  std::unique_ptr<X11Compositor> compositor(new X11Compositor(c, screen, region, shapeEvents));
  // A start that gives up half way is undone by the destructor, which frees only the ids that are
  // set.
  if (!compositor->start()) return nullptr;
  return compositor;
}

X11Compositor::X11Compositor(xcb_connection_t* c, xcb_screen_t* screen, const ScreenRect& region, int shapeEvents)
    : c_(c), screen_(screen), region_(region), shapeEvents_(shapeEvents) {}

X11Compositor::~X11Compositor() {
  // On a broken connection no request would arrive, and the server drops a lost client's resources
  // itself.
  if (xcb_connection_has_error(c_) != 0) return;
  for (auto& [id, known] : known_) release(known);
  for (const xcb_render_picture_t p : {canvasPicture_, rootPicture_, background_})
    if (p != 0) xcb_render_free_picture(c_, p);
  for (const xcb_pixmap_t p : {canvas_, backgroundPixmap_})
    if (p != 0) xcb_free_pixmap(c_, p);
  if (standIn_ != 0) xcb_destroy_window(c_, standIn_);
  // Only undone when start got as far as redirecting, as the server answers an unmatched request
  // with an error.
  if (redirected_) xcb_composite_unredirect_subwindows(c_, screen_->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  // Requests wait in xcb's buffer, and the connection stays with the caller, so nothing else here
  // would send them.
  xcb_flush(c_);
}

bool X11Compositor::start() {
  const xcb::Reply<xcb_render_query_pict_formats_reply_t> formats(
      xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr));
  if (!formats) return false;
  // Built in two steps: first which picture formats have an alpha channel, then which format each
  // visual uses. A window's visual alone then tells how to read its pixmap and whether it must be
  // blended.
  std::unordered_map<xcb_render_pictformat_t, bool> alpha;
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
       xcb_render_pictforminfo_next(&it))
    alpha[it.data->id] = it.data->direct.alpha_mask != 0;
  for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem > 0;
       xcb_render_pictscreen_next(&s))
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem > 0; xcb_render_pictdepth_next(&d))
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem > 0; xcb_render_pictvisual_next(&v))
        formats_[v.data->visual] = Format{v.data->format, alpha[v.data->format]};
  rootFormat_ = formatOf(screen_->root_visual);
  // The canvas, the root's picture and the background all use this format, so nothing can be drawn
  // without it.
  if (rootFormat_.id == 0) return false;

  const xcb_window_t root = screen_->root;
  canvas_ = xcb_generate_id(c_);
  xcb_create_pixmap(c_, screen_->root_depth, canvas_, root, static_cast<std::uint16_t>(region_.width),
                    static_cast<std::uint16_t>(region_.height));
  canvasPicture_ = xcb_generate_id(c_);
  xcb_render_create_picture(c_, canvasPicture_, canvas_, rootFormat_.id, 0, nullptr);
  // The screen as it shows, every window included.
  rootPicture_ = xcb_generate_id(c_);
  // By default a window's picture leaves out its child windows, which here would be everything but
  // the root's own background.
  const std::uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
  xcb_render_create_picture(c_, rootPicture_, root, rootFormat_.id, XCB_RENDER_CP_SUBWINDOW_MODE, &inferiors);
  const char* names[3] = {"_XROOTPMAP_ID", "_XSETROOT_ID", "ESETROOT_PMAP_ID"};
  for (int i = 0; i < 3; ++i) backgroundAtoms_[i] = xcb::atom(c_, names[i]);

  makeBackground();
  // Automatic redirection gives each child of the root a pixmap of its own, holding even the parts
  // that are covered, while the server goes on showing the windows as before. pictureOf depends on
  // these pixmaps.
  xcb_composite_redirect_subwindows(c_, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  redirected_ = true;
  xcb_flush(c_);
  return true;
}

void X11Compositor::makeBackground() {
  const xcb_window_t root = screen_->root;
  standIn_ = xcb_generate_id(c_);
  const std::uint32_t values[2] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, standIn_, root, static_cast<std::int16_t>(region_.x),
                    static_cast<std::int16_t>(region_.y), static_cast<std::uint16_t>(region_.width),
                    static_cast<std::uint16_t>(region_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  // Redirected by hand, it is never drawn on the screen; a compositing manager that
  // already redirects the root's windows keeps it for itself.
  const xcb::Reply<xcb_generic_error_t> refused(
      xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, standIn_, XCB_COMPOSITE_REDIRECT_MANUAL)));
  if (refused) {
    xcb_destroy_window(c_, standIn_);
    standIn_ = 0;
    return;
  }
  // No input shape: the pointer goes through to what lies beneath.
  xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, standIn_, 0, 0, 0,
                       nullptr);
  const std::uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_configure_window(c_, standIn_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  xcb_map_window(c_, standIn_);
  // The pixmap can be named only now: a window must be redirected and mapped to have one.
  backgroundPixmap_ = xcb_generate_id(c_);
  const xcb::Reply<xcb_generic_error_t> unnamed(
      xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, standIn_, backgroundPixmap_)));
  if (unnamed) {
    // The id was generated but no pixmap came of it, so it must not reach the destructor's free.
    backgroundPixmap_ = 0;
    xcb_destroy_window(c_, standIn_);
    standIn_ = 0;
    return;
  }
  background_ = xcb_generate_id(c_);
  xcb_render_create_picture(c_, background_, backgroundPixmap_, rootFormat_.id, 0, nullptr);
  xcb_clear_area(c_, 0, standIn_, 0, 0, 0, 0);
}

X11Compositor::Format X11Compositor::formatOf(xcb_visualid_t visual) const {
  const auto it = formats_.find(visual);
  return it == formats_.end() ? Format{} : it->second;
}

// Frees the picture and pixmap but keeps size, shape and owner. Zeroing the ids makes a second
// call harmless and lets pictureOf name the window's pixmap afresh.
void X11Compositor::release(Known& known) {
  if (known.picture != 0) xcb_render_free_picture(c_, known.picture);
  if (known.pixmap != 0) xcb_free_pixmap(c_, known.pixmap);
  known.picture = 0;
  known.pixmap = 0;
}

// Asks the server nothing, so a burst of events costs one rebuild at the next use. Pictures of
// windows that were mapped, unmapped, destroyed or reparented are let go at once.
void X11Compositor::follow(const xcb_generic_event_t* event) {
  const auto forget = [&](xcb_window_t window, bool owner) {
    const auto it = known_.find(window);
    if (it == known_.end()) return;
    release(it->second);  // a window mapped or unmapped gets a new picture
    if (owner) it->second.own.reset();
  };
  // The top bit marks an event another client sent: 0x93 becomes 0x13, which is 19, a map notice.
  const std::uint8_t type = event->response_type & 0x7f;
  // An extension's event numbers are given out by the server at run time, so this can't be a case
  // of the switch. A negative base means shape events are not followed.
  if (shapeEvents_ >= 0 && type == shapeEvents_ + XCB_SHAPE_NOTIFY) {
    const auto* e = reinterpret_cast<const xcb_shape_notify_event_t*>(event);
    if (const auto it = known_.find(e->affected_window); it != known_.end()) it->second.shape.reset();
    dirty_ = true;
    return;
  }
  switch (type) {
    case XCB_MAP_NOTIFY:
      forget(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window, true);
      dirty_ = true;
      break;
    case XCB_UNMAP_NOTIFY:
      // The owner is kept here; it is asked again when the window is next mapped.
      forget(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window, false);
      dirty_ = true;
      break;
    case XCB_DESTROY_NOTIFY: {
      const auto window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
      // The picture is released before the entry is erased, as its ids are lost with the entry.
      forget(window, true);
      known_.erase(window);
      dirty_ = true;
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      // A client taken into a frame or let go: whose the frame is may change.
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      forget(e->window, true);
      forget(e->parent, true);
      dirty_ = true;
      break;
    }
    // The picture is not dropped here: a configure event may be a mere move, and rebuild compares
    // the sizes to find out.
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CREATE_NOTIFY:
      dirty_ = true;
      break;
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (e->window == screen_->root &&
          std::find(std::begin(backgroundAtoms_), std::end(backgroundAtoms_), e->atom) != std::end(backgroundAtoms_))
        backgroundDirty_ = true;
      break;
    }
    default:
      break;
  }
}

// The reference shows the stack as of this call; a later rebuild refills the same vector.
const std::vector<StackedWindow>& X11Compositor::stack() {
  if (dirty_) rebuild();
  return stack_;
}

void X11Compositor::rebuild() {
  dirty_ = false;
  stack_.clear();
  const xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr));
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  struct Asked {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Asked> asked;
  asked.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i)
    if (children[i] != standIn_)
      asked.push_back({children[i], xcb_get_window_attributes(c_, children[i]), xcb_get_geometry(c_, children[i])});
  // Holds the unmapped windows as well, so what is known of them lasts until they are gone.
  std::unordered_set<xcb_window_t> present;
  std::vector<xcb_window_t> unknown;
  for (const auto& a : asked) {
    const xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c_, a.attributes, nullptr));
    const xcb::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, a.geometry, nullptr));
    if (!attributes || !geometry) continue;  // gone since it was listed
    present.insert(a.id);
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    Known& known = known_[a.id];
    // A window's pixmap is replaced when its size or border changes, so a picture of the old one
    // would show stale pixels. The shape may have changed with the size and is asked again.
    if (known.width != geometry->width || known.height != geometry->height || known.border != geometry->border_width ||
        known.visual != attributes->visual) {
      release(known);  // a new size is a new picture
      known.shape.reset();
      known.width = geometry->width;
      known.height = geometry->height;
      known.border = geometry->border_width;
      known.visual = attributes->visual;
    }
    if (!known.own) unknown.push_back(a.id);
    const int border = geometry->border_width;
    // X places a window by the outer corner of its border but gives its size without it: 100
    // pixels wide with a border of 2 takes up 104. The stack keeps the server's order, bottom to
    // top.
    stack_.push_back({a.id,
                      {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border},
                      {},
                      false,
                      !formatOf(attributes->visual).alpha});
  }
  for (auto it = known_.begin(); it != known_.end();) {
    if (present.count(it->first) == 0) {
      release(it->second);
      it = known_.erase(it);
    } else {
      ++it;
    }
  }
  // Must come before leftOut is set, which takes a window without an answer as not ours.
  findOwners(unknown);

  // The shapes that matter: the other windows over or under ours.
  std::vector<ScreenRect> ours;
  for (auto& w : stack_) {
    w.leftOut = known_[w.id].own.value_or(false);
    if (w.leftOut) ours.push_back(intersect(w.outer, region_));
  }
  // With none of our windows up, no other window's shape matters, which spares the questions.
  if (ours.empty()) return;
  std::vector<xcb_window_t> wanted;
  for (const auto& w : stack_)
    if (!w.leftOut && !known_[w.id].shape && overlapsAny(w.outer, ours)) wanted.push_back(w.id);
  findShapes(wanted);
  for (auto& w : stack_) {
    const Known& known = known_[w.id];
    // An empty list was stored for a window without a shape; its entry in the stack then stays
    // without one too.
    if (w.leftOut || !known.shape || known.shape->empty()) continue;
    // Shape rectangles count from inside the border: with the outer edge at 100, a border of 2 and
    // a rectangle at 10, the part begins at 112.
    for (const auto& r : *known.shape)
      w.shape.push_back({w.outer.x + known.border + r.x, w.outer.y + known.border + r.y, r.width, r.height});
  }
}

// A child of the root is ours when it, or the client window a window manager's
// frame holds, is: the first level down where any window says whose it is decides.
void X11Compositor::findOwners(const std::vector<xcb_window_t>& unknown) {
  const xcb_atom_t pidAtom = xcb::atom(c_, "_NET_WM_PID");
  // top is the root's child being judged; window is the one now asked on its behalf, itself at
  // first and then its descendants.
  struct Pending {
    xcb_window_t top, window;
  };
  std::vector<Pending> pending;
  for (const auto id : unknown) pending.push_back({id, id});
  // Level 0 asks the windows themselves, levels 1 to 3 what they hold. Each level is sent in one
  // batch, so its properties cost about one round trip however many windows there are.
  for (int level = 0; level <= kClientDepth && !pending.empty(); ++level) {
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> asked;
    asked.reserve(pending.size());
    for (const auto& p : pending)
      asked.emplace_back(xcb_get_property(c_, 0, p.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                         xcb_get_property(c_, 0, p.window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    std::unordered_set<xcb_window_t> decided;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const xcb::Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(c_, asked[i].first, nullptr));
      const xcb::Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c_, asked[i].second, nullptr));
      const std::string windowClass = xcb::windowClass(cls.get());
      const std::int32_t process = xcb::processID(pid.get());
      if (windowClass.empty() && process == 0) continue;
      Known& known = known_[pending[i].top];
      // The first answer on a level replaces what was there, and later ones on that level can only
      // add: not ours followed by ours gives ours, and so does the reverse. The check of decided
      // also keeps own from being read while it is empty.
      known.own = (decided.count(pending[i].top) != 0 && *known.own) || OwnWindows::isOwn(windowClass, process);
      decided.insert(pending[i].top);
    }
    std::vector<Pending> further;
    if (level < kClientDepth) {
      std::vector<std::pair<xcb_window_t, xcb_query_tree_cookie_t>> trees;
      // Only windows still undecided are searched further down, so an outer answer wins over an
      // inner one.
      for (const auto& p : pending)
        if (decided.count(p.top) == 0) trees.emplace_back(p.top, xcb_query_tree(c_, p.window));
      for (const auto& [top, cookie] : trees) {
        const xcb::Reply<xcb_query_tree_reply_t> below(xcb_query_tree_reply(c_, cookie, nullptr));
        if (!below) continue;
        const xcb_window_t* ids = xcb_query_tree_children(below.get());
        for (int k = 0; k < xcb_query_tree_children_length(below.get()); ++k) further.push_back({top, ids[k]});
      }
    }
    pending.swap(further);
  }
  // Nothing inside says whose it is: not ours.
  for (const auto id : unknown)
    if (Known& known = known_[id]; !known.own) known.own = false;
}

// Asks for extents first and fetches rectangles only for windows that turn out to be shaped. The
// answers stay in known_ until a shape event or a new size drops them.
void X11Compositor::findShapes(const std::vector<xcb_window_t>& wanted) {
  if (wanted.empty()) return;
  std::vector<xcb_shape_query_extents_cookie_t> extents;
  extents.reserve(wanted.size());
  for (const auto id : wanted) {
    Known& known = known_[id];
    // Watched from before the question, so that no change is missed.
    if (!known.shapeWatched) xcb_shape_select_input(c_, id, 1);
    known.shapeWatched = true;
    extents.push_back(xcb_shape_query_extents(c_, id));
  }
  std::vector<std::pair<xcb_window_t, xcb_shape_get_rectangles_cookie_t>> shaped;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const xcb::Reply<xcb_shape_query_extents_reply_t> reply(xcb_shape_query_extents_reply(c_, extents[i], nullptr));
    // An empty list means asked and found unshaped, which differs from no value, meaning not asked
    // yet. It also stands when either reply fails.
    known_[wanted[i]].shape = std::vector<ScreenRect>{};
    if (reply && reply->bounding_shaped)
      shaped.emplace_back(wanted[i], xcb_shape_get_rectangles(c_, wanted[i], XCB_SHAPE_SK_BOUNDING));
  }
  for (const auto& [id, cookie] : shaped) {
    const xcb::Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(c_, cookie, nullptr));
    if (!reply) continue;
    std::vector<ScreenRect> rects;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int k = 0; k < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++k)
      rects.push_back({r[k].x, r[k].y, r[k].width, r[k].height});
    // A shape of nothing at all: the window shows nowhere.
    if (rects.empty()) rects.push_back({0, 0, 0, 0});
    known_[id].shape = std::move(rects);
  }
}

// Names the window's pixmap on first use and keeps the picture until release. Gives 0 when the
// visual has no picture format or the window has no pixmap to name; compose has to handle that.
xcb_render_picture_t X11Compositor::pictureOf(xcb_window_t window) {
  Known& known = known_[window];
  if (known.picture != 0) return known.picture;
  const Format format = formatOf(known.visual);
  if (format.id == 0) return 0;
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  // The checked request waits for the server's verdict. The pixmap's id is stored only after it,
  // so release does not free one that was never made.
  const xcb::Reply<xcb_generic_error_t> error(
      xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, window, pixmap)));
  if (error) return 0;  // unmapped meanwhile: the next change says so
  known.pixmap = pixmap;
  known.picture = xcb_generate_id(c_);
  xcb_render_create_picture(c_, known.picture, pixmap, format.id, 0, nullptr);
  return known.picture;
}

// Says whether the last composition no longer fits the windows. A change that leaves the plan the
// same, such as a window moving far from ours, gives false. Rebuilding clears the mark, so the
// caller must compose after a true: asked again without a new event, this returns false.
bool X11Compositor::stale() {
  if (!dirty_) return false;
  rebuild();
  return planComposition(stack_, region_) != drawn_;
}

X11Compositor::Source X11Compositor::compose() {
  if (dirty_) rebuild();
  // Kept as a member because stale compares the next plan with it.
  drawn_ = planComposition(stack_, region_);
  const ScreenCompositionPlan& plan = drawn_;
  // Nothing of ours to cover: the caller can read the root directly at the region's corner,
  // without the cost of a copy. A pending background change stays marked for the next composition
  // that needs it.
  if (plan.patch.empty()) return {screen_->root, region_.x, region_.y, false};
  if (backgroundDirty_ && standIn_ != 0) xcb_clear_area(c_, 0, standIn_, 0, 0, 0, 0);
  backgroundDirty_ = false;

  const auto width = static_cast<std::uint16_t>(region_.width), height = static_cast<std::uint16_t>(region_.height);
  // The whole region is copied as it shows, our windows included; the layers below then paint over
  // the parts to be replaced.
  xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, rootPicture_, 0, canvasPicture_,
                       static_cast<std::int16_t>(region_.x), static_cast<std::int16_t>(region_.y), 0, 0, 0, 0, width,
                       height);
  const xcb_render_color_t black{0, 0, 0, 0xffff};
  const xcb_rectangle_t whole{0, 0, width, height};
  for (const auto& layer : plan.layers) {
    // The clip keeps each layer to its own part of the canvas. The fills with black cover the
    // whole canvas in their request and rely on it.
    const auto clip = rectangles(layer.clip, -region_.x, -region_.y);
    xcb_render_set_picture_clip_rectangles(c_, canvasPicture_, 0, 0, static_cast<std::uint32_t>(clip.size()),
                                           clip.data());
    if (layer.window == ScreenCompositionPlan::kBackground) {
      if (background_ != 0)
        xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, background_, 0, canvasPicture_, 0, 0, 0, 0, 0, 0, width,
                             height);
      else
        xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, canvasPicture_, black, 1, &whole);
      continue;
    }
    // The stack has not been rebuilt since the plan was made from it, so the ids still match.
    const auto w = std::find_if(stack_.begin(), stack_.end(), [&](const auto& s) { return s.id == layer.window; });
    const xcb_render_picture_t picture = pictureOf(layer.window);
    if (picture == 0) {
      // Its picture can't be had this once: black rather than what covers it.
      xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, canvasPicture_, black, 1, &whole);
      continue;
    }
    // A window with alpha is blended onto what the earlier layers left, an opaque one replaces it.
    // The named pixmap includes the border, hence the outer size. The offset may be negative: a
    // window at 1900 in a region from 1920 is drawn at -20, and what falls outside is cut off.
    xcb_render_composite(c_, w->opaque ? XCB_RENDER_PICT_OP_SRC : XCB_RENDER_PICT_OP_OVER, picture, 0, canvasPicture_,
                         0, 0, 0, 0, static_cast<std::int16_t>(w->outer.x - region_.x),
                         static_cast<std::int16_t>(w->outer.y - region_.y), static_cast<std::uint16_t>(w->outer.width),
                         static_cast<std::uint16_t>(w->outer.height));
  }
  const std::uint32_t none = XCB_NONE;
  // A clip left in place would confine the next call's copy of the screen to the last layer's
  // part.
  xcb_render_change_picture(c_, canvasPicture_, XCB_RENDER_CP_CLIP_MASK, &none);
  return {canvas_, 0, 0, true};
}

}  // namespace brevanto
