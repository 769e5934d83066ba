/*
 * Keeps the interface language as one integer member of the JSON configuration file and installs
 * the translation catalogues for it. readConfig parses the file; stored reads the member and store
 * rewrites it. install and uninstall manage two function-local static translator pointers, one for
 * the editor's catalogue and one for Qt's, so each install replaces the pair installed before it.
 */
#include "app/Language.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QString>
#include <QTranslator>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Helpers.h"
#include "platform/io/JsonParse.h"

namespace language {

namespace {

const char* const kMember = "Language";

bool readConfig(const std::string& configPath, rapidjson::Document& doc)
{
    std::vector<char> bytes;
    if (!readFileBytes(configPath, bytes))
        return false;
    // Valid JSON whose root is not an object also fails, so FindMember and AddMember below only
    // ever see an object.
    return !mx::parseJson(bytes.data(), bytes.size(), doc).IsError() && doc.IsObject();
}

// Returned by reference so removeInstalled can reset it; the pointer is null while nothing is
// installed.
QTranslator*& installed()
{
    static QTranslator* translator = nullptr;
    return translator;
}

/// Qt's own catalogue for its dialogs and buttons, installed beside the editor's.
QTranslator*& installedQt()
{
    static QTranslator* translator = nullptr;
    return translator;
}

void removeInstalled(QTranslator*& translator)
{
    // After the pointer is reset to null, a second call does nothing, so uninstall may run at any
    // time.
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

/// Installs Qt's own catalogue of language (Chinese has one in the runtime folder; English is
/// Qt's own words).
void installQt(const std::string& rootPath, int language)
{
    removeInstalled(installedQt());
    if (language != Chinese)
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const std::string catalogue = rootPath + "/data/language/qtbase_zh_CN";
    if (!translator->load(QString::fromLocal8Bit(catalogue.c_str()))) {
        delete translator;
        return;
    }
    installedQt() = translator;
    QCoreApplication::installTranslator(translator);
}

} // namespace

int stored(const std::string& configPath)
{
    rapidjson::Document doc;
    if (!readConfig(configPath, doc))
        return 0;
    const auto it = doc.FindMember(kMember);
    if (it == doc.MemberEnd() || !it->value.IsInt())
        return 0;
    const int value = it->value.GetInt();
    // Any other integer, for example 3, reads as 0, the same as a missing member.
    return value == Chinese || value == English ? value : 0;
}

bool store(const std::string& configPath, int language)
{
    rapidjson::Document doc;
    // A missing or non-object file is not recreated, so store never writes a file that holds only
    // the Language member.
    if (!readConfig(configPath, doc))
        return false;
    const auto it = doc.FindMember(kMember);
    if (it != doc.MemberEnd())
        it->value.SetInt(language);
    else
        doc.AddMember(rapidjson::StringRef(kMember), rapidjson::Value(language), doc.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old configuration in place.
    QSaveFile file(QString::fromLocal8Bit(configPath.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(buffer.GetString(), static_cast<qint64>(buffer.GetSize()));
    return file.commit();
}

bool install(const std::string& rootPath, int language)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Every language other than Chinese, including 0, takes the English catalogue.
    const std::string catalogue = rootPath + (language == Chinese ? "/data/language/cn" : "/data/language/en");
    const bool loaded = translator->load(QString::fromLocal8Bit(catalogue.c_str()), QStringLiteral("."));
    // The old translator goes only after the new one was loaded, and the new one is installed even
    // when its load failed; the caller learns that from the result.
    removeInstalled(installed());
    // Qt's catalogue first: the one installed last is asked first, and that is the editor's.
    installQt(rootPath, language);
    installed() = translator;
    QCoreApplication::installTranslator(translator);
    return loaded;
}

void uninstall()
{
    removeInstalled(installedQt());
    removeInstalled(installed());
}

} // namespace language
