#pragma once

#include <QCoreApplication>
#include <QString>

#include "core/model/services/MemberLine.h"

namespace corvaline::ui {

// The words of a line the core writes into a conversation about its people (who was added,
// left, went offline, changed the name). GUI thread.
class MemberLineText {
    Q_DECLARE_TR_FUNCTIONS(MemberLineText)

  public:
    static QString of(const MemberLine& line);
};

}  // namespace corvaline::ui
