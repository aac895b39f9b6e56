#pragma once
// Every picture the program loads, drawn in memory. Names are relative to the run folder
// ("BMP/Skin.bmp", "LCD/0.bmp").
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    std::string name;
    QImage image;
};

// The 5 x 8 dot glyphs of the display: each one 36 x 42, the dots at the same place in all.
std::vector<Picture> DrawLcdGlyphs();
QImage DrawLcdGlyph(const char* patternName);

QImage DrawSkin();

// Button glyphs, lamps, the backlight bulb and the secondary windows' pictures.
std::vector<Picture> DrawButtonPictures();
std::vector<Picture> DrawLampPictures();
std::vector<Picture> DrawPlatePictures();

// The program icon at any size, with real transparency (the launcher's PNG).
QImage DrawIcon(int size);

std::vector<Picture> DrawAllPictures();

// Sounds/alarm.wav: the window's alarm sound, a WAV file's bytes.
std::vector<std::uint8_t> AlarmSoundWav();

// The main window as it will look, idle and showing a reading, to check the pictures by eye.
QImage DrawPreview(const std::vector<Picture>& pictures);
