/*
 * Presents the painted timeline to assistive technology as a list whose children are the view's
 * real child widgets followed by one virtual item per reading entry. The items hold only the view
 * and an index, and look the entry up again on each question, so they follow the timeline as it
 * changes. The list makes them on demand and keeps their Qt ids, which it gives back when it is
 * destroyed. A factory registered with Qt makes the list interface, and the adopting function
 * replaces an interface of another type already cached for the view.
 */
#include "editor/timeline/TimelineAccessible.h"

#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "editor/timeline/TimelineView.h"

namespace brevanto {

namespace {

class TimelineEntryAccessible : public QAccessibleInterface {
 public:
  TimelineEntryAccessible(TimelineView* view, int index) : view_(view), index_(index) {}

  bool isValid() const override { return entry() != nullptr; }
  // An entry has no QObject behind it, so Qt cannot find its interface from an object; the list
  // registers it and keeps the id instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text kind) const override {
    const auto* e = entry();
    if (!e || kind != QAccessible::Name) return {};
    return QString::fromStdString(e->name);
  }

  QRect rect() const override {
    const auto* e = entry();
    if (!e) return {};
    const QPointF topLeft = view_->toViewport({e->rect.x, e->rect.y});
    // The entry's rectangle goes through the view's scroll mapping before the mapping to the
    // screen, so the result moves as the timeline scrolls.
    const QRect local(topLeft.toPoint(), QSize(int(e->rect.width), int(e->rect.height)));
    return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    const auto* e = entry();
    if (!e) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = e->selected;
    const QRect shown(view_->viewport()->mapToGlobal(QPoint()), view_->viewport()->size());
    s.offscreen = !shown.intersects(rect());
    s.invisible = !view_->isVisible();
    return s;
  }

 private:
  const TimelineReadingEntry* entry() const {
    if (!view_) return nullptr;
    const auto& entries = view_->readingEntries();
    // An index past the end gives null, which makes the item invalid while the list is shorter; it
    // becomes valid again if the list grows back.
    return index_ < static_cast<int>(entries.size()) ? &entries[static_cast<std::size_t>(index_)] : nullptr;
  }

  QPointer<TimelineView> view_;
  int index_;
};

class TimelineViewAccessible : public QAccessibleWidget {
 public:
  explicit TimelineViewAccessible(TimelineView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~TimelineViewAccessible() override {
    // Deleting by id also deletes the item interface, which Qt's registry holds once it is
    // registered.
    for (const QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return widgets() + entries(); }

  QAccessibleInterface* child(int index) const override {
    const int own = widgets();
    if (index < own) return QAccessibleWidget::child(index);
    const int entry = index - own;
    if (entry < 0 || entry >= entries()) return nullptr;
    // Items are made in order up to the one asked for, so ids_[i] stands for entry i. With 2
    // widgets, child(4) is entry 2 and a first call makes items 0, 1 and 2.
    while (static_cast<int>(ids_.size()) <= entry) {
      auto* made = new TimelineEntryAccessible(view(), static_cast<int>(ids_.size()));
      ids_.push_back(QAccessible::registerAccessibleInterface(made));
    }
    return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(entry)]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const int own = QAccessibleWidget::indexOfChild(child);
    if (own >= 0) return own;
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (QAccessible::accessibleInterface(ids_[i]) == child) return widgets() + static_cast<int>(i);
    return -1;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return view()->accessibleName();
    return QAccessibleWidget::text(kind);
  }

 private:
  TimelineView* view() const { return static_cast<TimelineView*>(widget()); }
  int widgets() const { return QAccessibleWidget::childCount(); }
  int entries() const { return static_cast<int>(view()->readingEntries().size()); }

  mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* timelineFactory(const QString& className, QObject* object) {
  // The name is compared with the class name as Qt's meta-object gives it, namespace included.
  if (className == QLatin1String("brevanto::TimelineView") && object && object->isWidgetType())
    return new TimelineViewAccessible(static_cast<TimelineView*>(object));
  return nullptr;
}

}  // namespace

void adoptTimelineAccessibility(TimelineView* view) {
  static const bool installed = [] {
    QAccessible::installFactory(timelineFactory);
    return true;
  }();
  (void)installed;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
  // Qt answers from its cache once an interface exists, so the factory is asked again only after
  // the old one is deleted.
  if (made && !dynamic_cast<TimelineViewAccessible*>(made)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::queryAccessibleInterface(view);
  }
}

}  // namespace brevanto
