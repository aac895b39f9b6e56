#include "platform/rtl/ini_file.h"

#include <QSettings>
#include <QString>

#include "platform/rtl/paths.h"

struct TMemIniFile::Store {
    explicit Store(const QString& path) : settings(path, QSettings::IniFormat) {}
    QSettings settings;
};

namespace {
QString Key(const std::string& section, const std::string& ident)
{
    return QString::fromStdString(section) + "/" + QString::fromStdString(ident);
}
}  // namespace

TMemIniFile::TMemIniFile(const std::string& fileName)
    : fileName_(fileName), store_(std::make_unique<Store>(QString::fromStdString(ResolvePath(fileName))))
{
    store_->settings.setAtomicSyncRequired(true);
    // Damaged: start from defaults rather than from whatever part could be read.
    if (store_->settings.status() == QSettings::FormatError) store_->settings.clear();
}

TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    const QVariant value = store_->settings.value(Key(section, ident));
    if (!value.isValid()) return def;
    // An unquoted value with commas reads back as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(",").toStdString();
    return value.toString().toStdString();
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
    bool ok = false;
    const int value = store_->settings.value(Key(section, ident)).toString().trimmed().toInt(&ok);
    return ok ? value : def;
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    const QString value = store_->settings.value(Key(section, ident)).toString().trimmed().toLower();
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    store_->settings.setValue(Key(section, ident), QString::fromStdString(value));
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    store_->settings.setValue(Key(section, ident), QString::number(value));
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    store_->settings.setValue(Key(section, ident), QString(value ? "true" : "false"));
}

bool TMemIniFile::UpdateFile()
{
    store_->settings.sync();
    // A format error is the damaged file read at the start, which this write has just replaced.
    return store_->settings.status() != QSettings::AccessError;
}
