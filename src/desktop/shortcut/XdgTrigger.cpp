/*
 * Turns a stored pair of modifier flags and virtual key code into XDG shortcut text. The code is
 * looked up for its keysym without modifiers, keysymName names that keysym, and the modifier
 * prefixes are written before it. A code without a VirtualKey, or a keysym this file cannot name,
 * gives no trigger rather than a partial one.
 */
#include "desktop/shortcut/XdgTrigger.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

#include "desktop/shortcut/VirtualKeys.h"

namespace corvaline::desktop {

namespace {

struct KeysymName {
    std::uint32_t keysym;
    const char* name;
};

// The keysyms of the shortcut keys whose names are not their character or a numbered series.
constexpr KeysymName kNames[] = {
    {XK_equal, "equal"},
    {XK_minus, "minus"},
    {XK_bracketright, "bracketright"},
    {XK_bracketleft, "bracketleft"},
    {XK_apostrophe, "apostrophe"},
    {XK_semicolon, "semicolon"},
    {XK_backslash, "backslash"},
    {XK_comma, "comma"},
    {XK_slash, "slash"},
    {XK_period, "period"},
    {XK_grave, "grave"},
    {XK_Return, "Return"},
    {XK_Tab, "Tab"},
    {XK_space, "space"},
    {XK_BackSpace, "BackSpace"},
    {XK_Escape, "Escape"},
    {XK_KP_Decimal, "KP_Decimal"},
    {XK_KP_Multiply, "KP_Multiply"},
    {XK_KP_Add, "KP_Add"},
    {XK_Clear, "Clear"},
    {XK_KP_Divide, "KP_Divide"},
    {XK_KP_Enter, "KP_Enter"},
    {XK_KP_Subtract, "KP_Subtract"},
    {XK_KP_Equal, "KP_Equal"},
    {XK_Menu, "Menu"},
    {XK_Help, "Help"},
    {XK_Home, "Home"},
    {XK_Prior, "Prior"},
    {XK_Delete, "Delete"},
    {XK_End, "End"},
    {XK_Next, "Next"},
    {XK_Left, "Left"},
    {XK_Right, "Right"},
    {XK_Down, "Down"},
    {XK_Up, "Up"},
};

// Letters and digits name themselves, since their keysyms equal their ASCII codes. F-keys and
// keypad digits are counted from the start of their ranges, so XK_F12 gives "F12" and XK_KP_5
// gives "KP_5". Every other keysym comes from kNames or gives none.
std::optional<std::string> keysymName(std::uint32_t keysym) {
    if ((keysym >= XK_a && keysym <= XK_z) || (keysym >= XK_0 && keysym <= XK_9)) {
        return std::string(1, static_cast<char>(keysym));
    }
    if (keysym >= XK_F1 && keysym <= XK_F35) {
        return "F" + std::to_string(keysym - XK_F1 + 1);
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return "KP_" + std::to_string(keysym - XK_KP_0);
    }
    const auto* found = std::ranges::find(kNames, keysym, &KeysymName::keysym);
    if (found == std::end(kNames)) {
        return std::nullopt;
    }
    return found->name;
}

}  // namespace

std::optional<std::string> xdgTrigger(std::uint32_t flags, std::uint16_t code) {
    const VirtualKey* key = virtualKey(code);
    if (!key) {
        return std::nullopt;
    }
    auto name = keysymName(key->keysym);
    if (!name) {
        return std::nullopt;
    }
    std::string trigger;
    // This list fixes the order, not the flag bits, so Control with Option on F5 gives
    // "CTRL+ALT+F5". Flag bits outside these four are ignored, and no flags leave just the key
    // name.
    for (const auto& [flag, modifier] :
         {std::pair{kCommandFlag, "LOGO+"}, std::pair{kControlFlag, "CTRL+"},
          std::pair{kOptionFlag, "ALT+"}, std::pair{kShiftFlag, "SHIFT+"}}) {
        if (flags & flag) {
            trigger += modifier;
        }
    }
    return trigger + *name;
}

}  // namespace corvaline::desktop
