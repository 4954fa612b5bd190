#pragma once

class QAbstractItemView;

namespace corvaline::ui {

// A list that takes the keyboard focus with no row chosen marks a row with the focus frame
// without choosing it, so a window that shows what is chosen shows nothing until Space. Here
// the keyboard's focus chooses the row it marks (the first when none is marked); a click
// chooses as before. GUI thread.
void chooseRowOnKeyboardFocus(QAbstractItemView& view);

}  // namespace corvaline::ui
