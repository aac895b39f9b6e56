// kestrov-pictures OUTDIR: draws every picture the program loads into OUTDIR/BMP and OUTDIR/LCD,
// plus the launcher icon OUTDIR/kestrov.png and the alarm sound OUTDIR/Sounds/alarm.wav.
// kestrov-pictures --preview OUT.png: the main window as it will look, to check the pictures.
#include "tools/pictures/bmp_file.h"
#include "tools/pictures/pictures.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Encodes into memory instead of a file, so PNG output goes through WriteFileAtomically like
// everything else.
std::vector<std::uint8_t> PngBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode a PNG picture");
    return {data.begin(), data.end()};
}

// Creates the folders first, because picture names such as "BMP/Skin.bmp" already carry theirs. An
// existing folder is no error, so a second run writes into the same place. The first failure
// throws and ends the run, leaving the files written before it.
void WriteRunFolder(const fs::path& out)
{
    for (const char* folder : {"BMP", "LCD", "Sounds"}) {
        std::error_code ec;
        fs::create_directories(out / folder, ec);
        if (ec) throw std::runtime_error("cannot create the folder " + (out / folder).string() + ": " + ec.message());
    }
    for (const Picture& picture : DrawAllPictures()) {
        WriteFileAtomically((out / picture.name).string(), EncodeBmp24(picture.image));
    }
    WriteFileAtomically((out / "kestrov.png").string(), PngBytes(DrawIcon(256)));
    WriteFileAtomically((out / "Sounds" / "alarm.wav").string(), AlarmSoundWav());
}

}  // namespace

std::vector<Picture> DrawAllPictures()
{
    // Lists the skin first, then the four groups; DrawPreview looks pictures up by these names, so
    // each must be unique.
    std::vector<Picture> all{{"BMP/Skin.bmp", DrawSkin()}};
    // Each part is a copy of a list element, which is cheap because QImage shares its pixels.
    for (auto part : {DrawButtonPictures(), DrawLampPictures(), DrawPlatePictures(), DrawLcdGlyphs()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

int main(int argc, char** argv)
{
    // Fonts need a GUI application, never a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Read from Qt after the application object exists, which by then has taken out the options Qt
    // handles itself.
    const QStringList args = QGuiApplication::arguments();
    const bool preview = args.size() == 3 && args[1] == QLatin1String("--preview");
    // A folder name starting with "-" is refused, so a mistyped option does not become an output
    // folder. Wrong usage returns 2, a failure while drawing or writing returns 1.
    if (!preview && (args.size() != 2 || args[1].startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: kestrov-pictures OUTDIR\n       kestrov-pictures --preview OUT.png\n");
        return 2;
    }
    try {
        if (preview) {
            WriteFileAtomically(args[2].toStdString(), PngBytes(DrawPreview(DrawAllPictures())));
        } else {
            WriteRunFolder(fs::path(args[1].toStdString()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrov-pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
