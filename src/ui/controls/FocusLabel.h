#pragma once

#include <QLabel>

namespace corvaline::ui {

// A label that acts when clicked and can be reached with Tab while it has something to do:
// Space, Return or Enter act on it as a click does, and a frame round its text shows the focus.
// GUI thread.
class FocusLabel : public QLabel {
    Q_OBJECT
  public:
    explicit FocusLabel(QWidget* parent = nullptr);

    // Whether Tab stops here (a label with nothing to do is passed by).
    void setReachable(bool reachable);

  signals:
    // Space, Return or Enter while it has the focus.
    void activated();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A label that takes the focus keeps a text control that would take the mouse as well:
    // the mouse goes past it, as it goes past a label without focus.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace corvaline::ui
