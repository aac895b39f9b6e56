// Picture loading of damaged BMP files: the exact "Cannot open file %s", or a bitmap that draws.
#include <cstdint>
#include <string>

#include "app/wmain.h"
#include "fuzz/fuzz_program.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StartProgramOnce();
    WriteRunFile("damaged/Picture.bmp", data, size);
    const std::string name = "damaged\\Picture.bmp";
    TBitmap bitmap;
    bitmap.Transparent = true;
    try {
        bitmap.LoadFromFile(name);
    } catch (const EFOpenError& e) {
        Require(e.Message == "Cannot open file " + name, "wrong message: " + e.Message);
        return 0;
    }
    Require(!bitmap.Empty(), "a picture that loaded empty");
    // Drawn as the glyphs are: transparent, on the main window, partly outside it.
    Form1->Canvas()->Draw(0, 0, &bitmap);
    Form1->Canvas()->Draw(Form1->Canvas()->Width() - 3, -2, &bitmap);
    bitmap.Transparent = false;
    Form1->Canvas()->Draw(5, 5, &bitmap);
    return 0;
}
