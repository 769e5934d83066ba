// The project's signed record (copies.json): the copies' origins and the user's decisions about
// files outside the project, under one code made with the user's own key. Whatever bytes its
// names hold, it reads back as it was written; and no change of it verifies: no field changed,
// no value moved into another section or split across two, no line of a name taken for a line
// of the record, no record of the earlier form. A record that does not verify is not this
// user's, and its project asks again about every file outside it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "core/Helpers.h"
#include "platform/io/JsonParse.h"
#include "support/HolderReset.h"
#include "support/SeededCheck.h"
#include "support/TempRoot.h"
#include "tree/ProjectCopies.h"

namespace fs = std::filesystem;
using mxtest::TempRoot;

namespace {

const char* const kHost = "this-host";

/// A project folder with a record written by this user's editor, and ways to read it back.
class Record
{
public:
    Record()
    {
        m_folder = m_root.path() + "/Projects/p";
        fs::create_directories(m_folder + "/res");
    }

    /// Writes the record of copies and consent as the editor saves it.
    void save(const std::vector<ProjectCopies::Record>& copies, const ConsentRecord& consent)
    {
        ProjectCopies c;
        c.reset(m_folder);
        std::vector<ProjectCopies::Record> placed = copies;
        for (ProjectCopies::Record& r : placed)
            r.copy = m_folder + "/" + r.copy;
        c.setRecords(placed);
        std::string error;
        ASSERT_TRUE(c.save(kHost, consent, &error)) << error;
    }

    /// Reads the record back; false when it is not taken as this user's.
    bool load(ConsentRecord* consent, std::vector<ProjectCopies::Record>* copies = nullptr) const
    {
        ProjectCopies c;
        c.reset(m_folder);
        std::string why;
        const bool taken = c.load(kHost, consent, &why) && c.signedByThisUser();
        if (copies) {
            copies->clear();
            for (ProjectCopies::Record r : c.records()) {
                r.copy = fs::path(r.copy).lexically_relative(m_folder).generic_string();
                r.stamp.clear();
                copies->push_back(r);
            }
        }
        return taken;
    }

    std::string text() const { return TempRoot::read(file()); }
    void setText(const std::string& text) const
    {
        fs::remove(file());
        m_root.write("Projects/p/copies.json", text);
    }

    /// Rewrites the record's JSON with change applied, its code kept.
    void edit(const std::function<void(rapidjson::Document&)>& change) const
    {
        rapidjson::Document doc;
        const std::string before = text();
        ASSERT_TRUE(mx::parseJson(before.data(), before.size(), doc));
        change(doc);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        doc.Accept(w);
        setText(std::string(buffer.GetString(), buffer.GetSize()));
    }

    const std::string& folder() const { return m_folder; }

private:
    std::string file() const { return m_folder + "/" + ProjectCopies::kFileName; }

    TempRoot m_root;
    std::string m_folder;
};

ProjectCopies::Record copyOf(const std::string& copy, const std::string& source)
{
    ProjectCopies::Record r;
    r.copy = copy;
    r.source = source;
    r.digest = "0123456789abcdef";
    r.count = 2;
    r.kind = ProjectCopies::Kind::Sequence;
    return r;
}

ConsentRecord someConsent()
{
    ConsentRecord c;
    c.outside = {"/home/u/art/a.png", "/home/u/art/b.png"};
    c.refused = {"/home/u/private.png"};
    c.received = true;
    c.meshNames["aaaa"] = {"/home/u/models/x.mtl", "/home/u/models/y.png"};
    return c;
}

std::vector<ProjectCopies::Record> someCopies()
{
    return {copyOf("res/star_00000.png", "/home/u/art/star_00000.png"), copyOf("res/m/m.obj", "/home/u/m/m.obj")};
}

rapidjson::Value text(const std::string& s, rapidjson::Document& doc)
{
    return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), doc.GetAllocator());
}

void setString(rapidjson::Value& v, const std::string& s, rapidjson::Document& doc)
{
    v = text(s, doc);
}

} // namespace

TEST(ConsentRecord, ReadsBackAsWritten)
{
    mxtest::HolderReset reset;
    Record record;
    const ConsentRecord consent = someConsent();
    record.save(someCopies(), consent);
    ConsentRecord back;
    std::vector<ProjectCopies::Record> copies;
    ASSERT_TRUE(record.load(&back, &copies)) << record.text();
    EXPECT_TRUE(back == consent);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].copy, "res/m/m.obj");
    EXPECT_EQ(copies[1].source, "/home/u/m/m.obj");
}

// Each row changes what the record says and keeps its code: none of it is taken.
TEST(ConsentRecord, NoChangeOfItsContentKeepsItsCode)
{
    mxtest::HolderReset reset;
    using Doc = rapidjson::Document;
    auto member = [](Doc& d, const char* key) -> rapidjson::Value& { return d[key]; };
    auto firstCopy = [](Doc& d) -> rapidjson::Value& { return d["copies"][0]; };
    const struct
    {
        const char* what;
        std::function<void(Doc&)> change;
    } rows[] = {
        {"a copy's file", [&](Doc& d) { setString(firstCopy(d)["file"], "res/other_00000.png", d); }},
        {"a copy's source", [&](Doc& d) { setString(firstCopy(d)["source"], "/home/u/.ssh/id_rsa", d); }},
        {"a copy's digest", [&](Doc& d) { setString(firstCopy(d)["digest"], "fedcba9876543210", d); }},
        {"a copy's count", [&](Doc& d) { firstCopy(d)["count"].SetInt(3); }},
        {"a copy's kind", [&](Doc& d) { firstCopy(d)["kind"].SetInt(0); }},
        {"the copies swapped", [&](Doc& d) { std::swap(d["copies"][0], d["copies"][1]); }},
        {"a copy removed", [&](Doc& d) { d["copies"].PopBack(); }},
        {"a file outside changed", [&](Doc& d) { setString(member(d, "outside")[0], "/home/u/.ssh/id_rsa", d); }},
        {"a file outside added", [&](Doc& d) { member(d, "outside").PushBack(text("/home/u/z.png", d), d.GetAllocator()); }},
        {"a file outside twice", [&](Doc& d) { member(d, "outside").PushBack(text("/home/u/art/b.png", d), d.GetAllocator()); }},
        {"the files outside in another order", [&](Doc& d) { std::swap(member(d, "outside")[0], member(d, "outside")[1]); }},
        {"a refusal removed", [&](Doc& d) { member(d, "refused").PopBack(); }},
        {"a refusal moved to the files outside",
         [&](Doc& d) {
             member(d, "outside").PushBack(text("/home/u/private.png", d), d.GetAllocator());
             member(d, "refused").PopBack();
         }},
        {"a file outside moved to the refusals",
         [&](Doc& d) {
             setString(member(d, "refused")[0], "/home/u/art/b.png", d);
             member(d, "refused").PushBack(text("/home/u/private.png", d), d.GetAllocator());
             member(d, "outside").PopBack();
         }},
        {"received turned off", [&](Doc& d) { member(d, "received").SetBool(false); }},
        {"received removed", [&](Doc& d) { d.RemoveMember("received"); }},
        {"a mesh's digest", [&](Doc& d) { setString(member(d, "meshes")[0]["digest"], "bbbb", d); }},
        {"a mesh's name", [&](Doc& d) { setString(member(d, "meshes")[0]["names"][0], "/home/u/.ssh/id_rsa", d); }},
        {"a mesh's name moved to the files outside",
         [&](Doc& d) {
             member(d, "outside").PushBack(text("/home/u/models/y.png", d), d.GetAllocator());
             member(d, "meshes")[0]["names"].PopBack();
         }},
        // The earlier form joined its sections' lines: its words could be spelled inside a name.
        {"the refusal spelled inside a name outside, received off",
         [&](Doc& d) {
             member(d, "outside").PushBack(text("received\nrefused\n/home/u/private.png", d), d.GetAllocator());
             member(d, "refused").Clear();
             member(d, "received").SetBool(false);
         }},
        {"two names joined into one",
         [&](Doc& d) {
             setString(member(d, "outside")[0], "/home/u/art/a.png\n/home/u/art/b.png", d);
             member(d, "outside").PopBack();
         }},
        {"the host", [&](Doc& d) { setString(member(d, "hostname"), "other-host", d); }},
        {"the code", [&](Doc& d) { setString(member(d, "code"), std::string(64, '0'), d); }},
        {"a list of another kind", [&](Doc& d) { member(d, "refused").SetObject(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Record record;
        record.save(someCopies(), someConsent());
        ConsentRecord check;
        ASSERT_TRUE(record.load(&check));
        record.edit(row.change);
        ConsentRecord back = someConsent();
        EXPECT_FALSE(record.load(&back)) << record.text();
        // Not taken: nothing of it is kept, nothing is agreed to or refused by it.
        EXPECT_TRUE(back == ConsentRecord());
    }
}

// A record written in the earlier form (sections of joined lines) verifies no longer: its
// project is taken as one from elsewhere and asks again.
TEST(ConsentRecord, TheEarlierFormIsNotTaken)
{
    mxtest::HolderReset reset;
    Record record;
    record.save({}, ConsentRecord());
    ConsentRecord back;
    ASSERT_TRUE(record.load(&back));
    // The code the earlier form made over these contents, with this user's own key.
    const std::string key = TempRoot::read(ProjectCopies::stateFolder() + "/origins.key");
    ASSERT_EQ(key.size(), 32u);
    const std::string old = "MxEditor origins 1\n" + fs::weakly_canonical(record.folder()).generic_string() + "\n" +
                            kHost + "\noutside\n";
    const std::string code =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(old), QByteArray::fromStdString(key),
                                         QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    record.setText(std::string("{\"hostname\":\"") + kHost + "\",\"copies\":[],\"outside\":[],\"code\":\"" + code + "\"}");
    EXPECT_FALSE(record.load(&back));
}

namespace {

/// Arbitrary bytes, newlines, NULs, quotes, backslashes and bytes that are no UTF-8 among them.
rc::Gen<std::string> anyName()
{
    return rc::gen::oneOf(rc::gen::string<std::string>(),
                          rc::gen::container<std::string>(rc::gen::element('\n', '\0', '"', '\\', ':', '1', 'a',
                                                                           char(0xff), char(0xc3), char(0x02))));
}

rc::Gen<ConsentRecord> anyConsent()
{
    return rc::gen::build<ConsentRecord>(
        rc::gen::set(&ConsentRecord::outside, rc::gen::container<std::set<std::string>>(anyName())),
        rc::gen::set(&ConsentRecord::refused, rc::gen::container<std::set<std::string>>(anyName())),
        rc::gen::set(&ConsentRecord::received, rc::gen::arbitrary<bool>()),
        rc::gen::set(&ConsentRecord::meshNames,
                     rc::gen::container<std::map<std::string, std::vector<std::string>>>(
                         rc::gen::nonEmpty(anyName()),
                         rc::gen::map(rc::gen::container<std::set<std::string>>(anyName()), [](const std::set<std::string>& s) {
                             return std::vector<std::string>(s.begin(), s.end());
                         }))));
}

} // namespace

// Whatever bytes the names hold, the record reads back as it was written.
TEST(ConsentRecord, AnyNamesReadBackAsWritten)
{
    mxtest::HolderReset reset;
    mxtest::checkSeeded(
        "the signed record reads back whatever its names hold",
        [] {
            const ConsentRecord consent = *anyConsent();
            // A copy's source is an absolute path in its normal form ('/' separators).
            const std::string name = *rc::gen::suchThat(anyName(), [](const std::string& n) {
                return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\") == std::string::npos;
            });
            const std::string source = "/art/" + name;
            Record record;
            record.save({copyOf("res/a.png", source)}, consent);
            ConsentRecord back;
            std::vector<ProjectCopies::Record> copies;
            RC_ASSERT(record.load(&back, &copies));
            RC_ASSERT(back == consent);
            RC_ASSERT(copies.size() == 1u);
            RC_ASSERT(copies[0].source == source);
        },
        69, 60, 40);
}

// Moving bytes from one value of the signed text into its neighbour, or replacing one value by
// any other, never gives the same text: no rearrangement keeps the code.
TEST(ConsentRecord, NoRearrangementGivesTheSameSignedText)
{
    mxtest::checkSeeded(
        "the signed text of a record is changed by any change of its values",
        [] {
            const ConsentRecord consent = *anyConsent();
            std::vector<ProjectCopies::Record> copies{copyOf("/p/res/a.png", *anyName()), copyOf("/p/res/b.png", *anyName())};
            const std::string signedText = ProjectCopies::signedText("/p", kHost, copies, consent);
            // Another value in one place.
            {
                ConsentRecord other = consent;
                const std::string name = *anyName();
                const int where = *rc::gen::inRange(0, 3);
                if (where == 0)
                    other.outside.insert(name);
                else if (where == 1)
                    other.refused.insert(name);
                else
                    other.meshNames[*rc::gen::nonEmpty(anyName())].push_back(name);
                RC_PRE(!(other == consent));
                RC_ASSERT(ProjectCopies::signedText("/p", kHost, copies, other) != signedText);
            }
            // The bytes at the end of one copy's source moved to the start of the next one's.
            {
                std::vector<ProjectCopies::Record> moved = copies;
                const std::size_t n = moved[0].source.size();
                RC_PRE(n > 0);
                const std::size_t k = *rc::gen::inRange<std::size_t>(1, n + 1);
                moved[1].source = moved[0].source.substr(n - k) + moved[1].source;
                moved[0].source.resize(n - k);
                RC_ASSERT(ProjectCopies::signedText("/p", kHost, moved, consent) != signedText);
            }
            // A refusal moved to the files outside (or the other way).
            if (!consent.refused.empty()) {
                ConsentRecord other = consent;
                const std::string f = *other.refused.begin();
                other.refused.erase(other.refused.begin());
                other.outside.insert(f);
                RC_ASSERT(ProjectCopies::signedText("/p", kHost, copies, other) != signedText);
            }
        },
        67, 200, 30);
}

// Whatever bytes stand in the record's file, reading it takes nothing but what this user's editor
// signed (an escape spelled otherwise is the same record), and fails no other way.
TEST(ConsentRecord, AnyBytesAreTakenForNothing)
{
    mxtest::HolderReset reset;
    mxtest::checkSeeded(
        "any bytes in the record's file are taken for nothing",
        [] {
            Record record;
            record.save(someCopies(), someConsent());
            std::string text = record.text();
            // Arbitrary bytes, or the record's own text with a stretch of it replaced by them.
            const std::string bytes = *rc::gen::string<std::string>();
            if (*rc::gen::arbitrary<bool>()) {
                text = bytes;
            } else {
                const std::size_t at = *rc::gen::inRange<std::size_t>(0, text.size());
                const std::size_t n = *rc::gen::inRange<std::size_t>(0, text.size() - at + 1);
                RC_PRE(text.compare(at, n, bytes) != 0);
                text.replace(at, n, bytes);
            }
            record.setText(text);
            ConsentRecord back = someConsent();
            std::vector<ProjectCopies::Record> copies;
            if (record.load(&back, &copies)) {
                RC_ASSERT(back == someConsent());
                RC_ASSERT(copies.size() == someCopies().size());
                for (std::size_t i = 0; i < copies.size(); ++i)
                    RC_ASSERT(copies[i].source == someCopies()[i].source && copies[i].copy == someCopies()[i].copy);
            } else {
                RC_ASSERT(back == ConsentRecord());
            }
        },
        67, 150, 60);
}
