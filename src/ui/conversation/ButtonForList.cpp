/*
 * A flat, left-aligned push button for a list row. Its title is drawn in the row user's colour
 * when the row item is a User with a valid colour name, and otherwise in the application's default
 * button text colour.
 */
#include "ui/conversation/ButtonForList.h"

#include "core/model/entities/User.h"
#include "ui/format/ButtonText.h"

namespace corvaline::ui {

ButtonForList::ButtonForList(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setStyleSheet(QStringLiteral("text-align: left;"));  // a row of a list, read from the left
}

void ButtonForList::setTitle(const std::optional<QString>& title, const TreeItem* rowItem) {
    if (!title) {
        // With no title the text is emptied and the palette is left as it was.
        setText(QString());
        return;
    }
    setText(QStringLiteral(" ") + buttonText(*title));
    const auto* user = dynamic_cast<const User*>(rowItem);
    const QString named = user ? QString::fromStdString(user->color()) : QString();
    QPalette colours = palette();
    const QColor colour = QColor::isValidColorName(named) ? QColor::fromString(named)
                                                          : QPalette().color(QPalette::ButtonText);
    colours.setColor(QPalette::ButtonText, colour);
    setPalette(colours);
}

}  // namespace corvaline::ui
