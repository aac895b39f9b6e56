#pragma once
// Where the main window's controls sit (client pixels) and the colours the skin gives their
// wells: the button pictures blend their edges into the colour they will be shown on.
#include <QColor>
#include <QRect>

// The display glass that the program paints in the backlight colour: (22,17)-(663,107).
inline constexpr QRect kDisplayGlass{22, 17, 642, 91};

struct ControlPlace {
    const char* name;
    QRect rect;
};

inline constexpr ControlPlace kButtons[] = {
    {"ExitBtn", {608, 136, 31, 22}},      {"ConnectBtn", {280, 120, 53, 41}},
    {"DisconnectBtn", {340, 120, 63, 41}}, {"ConfigBtn", {120, 128, 41, 29}},
    {"BackLightBtn", {36, 120, 57, 41}},  {"SpeedButton1", {208, 128, 37, 29}},
    {"AboutBtn", {484, 136, 100, 18}},
};

inline constexpr QRect kRxLabel{416, 124, 15, 13};
inline constexpr QRect kErrorLabel{412, 144, 22, 13};
inline constexpr QRect kRxLamp{440, 120, 16, 16};
inline constexpr QRect kErrorLamp{440, 140, 16, 16};

// The flat floor of every button well, and the floor of the lamp sockets.
inline constexpr QColor kWellColour{22, 23, 26};
inline constexpr QColor kSocketColour{16, 17, 19};
// The button face of the secondary windows, behind the about window's buttons.
inline constexpr QColor kFaceColour{239, 239, 239};

// The transparent key of every button, lamp and glyph picture: no drawn pixel has it.
inline constexpr QRgb kKeyRgb = 0xFFFF00FF;
