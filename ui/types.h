#pragma once

#include <cstdint>
#include <string>

namespace ui {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The edges of its parent that a control keeps its distance to when the parent changes size:
// anchored left and right it stretches, right only it moves with the right edge, neither
// side it keeps its place relative to the centre.
struct Anchors {
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
    bool operator==(const Anchors&) const = default;
};

// A colour is either one of the desktop's system colours or a plain RGB value; the
// rendering maps system colours to the desktop palette.
struct Color {
    enum class System { None, WindowText, Window, InfoBackground, ButtonFace, GrayText };
    System system = System::None;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {System::None, r, g, b};
    }
    static Color Of(System s) { return {s, 0, 0, 0}; }
    // What is in error or out of the ordinary in a list: a dark red that reads on white.
    static Color Error() { return Rgb(192, 0, 0); }
    bool IsSystem() const { return system != System::None; }
    bool operator==(const Color&) const = default;
};

struct Font {
    std::string name;  // empty: the desktop's default
    int height = 0;    // negative: character height in pixels at 96 dpi; 0: default
    bool bold = false;
    bool operator==(const Font&) const = default;
};

enum class Align { None, Top, Bottom, Left, Right, Client };
enum class Bevel { None, Lowered, Raised };

// The global screen cursor; values as the form code knows them.
enum Cursor : int { crDefault = 0, crHourGlass = -11 };

enum class WindowState { Normal, Minimized, Maximized };

// What a form's close does once its close handler has decided.
enum class CloseAction { None, Hide, Free, Minimize };

}  // namespace ui
