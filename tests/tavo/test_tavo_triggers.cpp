// Nodes that start one another: the members of a group play in turn, and a node marked to be
// triggered waits for the node that names it to end. Full-screen nodes of one colour each, on a
// frame without a face, so that the colour of the frame tells which node is shown.
#include "TavoFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tavotest;

namespace {

struct NodeSpec
{
    std::string name;
    int atlas;  // 0 red, 1 green, 2 blue, 3 none (a group without a picture of its own)
    std::vector<std::pair<std::string, std::string>> fields;  // key, JSON value
};

/// A full-screen node of one frame at 25 frames a second, with the given fields set.
std::string node(const NodeSpec& s)
{
    std::string n = node2d(s.name, -2, square(190.f));
    n.replace(n.find("\"bigtexidx\":0"), 13, "\"bigtexidx\":" + std::to_string(s.atlas));
    for (const auto& f : s.fields) {
        const std::string key = "\"" + f.first + "\":";
        const size_t at = n.find(key);
        if (at == std::string::npos) {
            n.insert(n.find("\t\t\"texture_frames\""), "\t\t" + key + f.second + ",\n");
        } else {
            const size_t from = at + key.size();
            n.replace(from, n.find(",\n", from) - from, f.second);
        }
    }
    if (s.atlas == 3)
        n.replace(n.find("\t\t\"texture_frames\""), std::string::npos, "\t\t\"texture_frames\":[]\n\t}");
    return n;
}

std::string bundle(const std::vector<NodeSpec>& specs)
{
    std::string desc = "[\n";
    for (size_t i = 0; i < specs.size(); ++i)
        desc += (i ? ",\n" : "") + node(specs[i]);
    desc += "\n]";
    return zipBytes({{"2d_desc.json", desc},
                     {"2d_bigtex_desc.json", "{\"bigtexs\":[\"r.png\",\"g.png\",\"b.png\"]}"},
                     {"r.png", solidPng(4, 4, 255, 0, 0)},
                     {"g.png", solidPng(4, 4, 0, 255, 0)},
                     {"b.png", solidPng(4, 4, 0, 0, 255)}});
}

/// The colours shown on n frames 50 ms apart (longer than a frame at 25 frames a second):
/// 'r', 'g', 'b', '-' for none, '?' for a mix.
std::string play(int item, int n)
{
    Rgba grey;
    grey.width = 32;
    grey.height = 24;
    grey.px.assign(32 * 24 * 4, 90);
    std::string seen;
    for (int i = 0; i < n; ++i) {
        const Rgba out = render(grey, {item}, i);
        const unsigned char* p = out.at(16, 12);
        char c = '?';
        if (p[0] > 200 && p[1] < 50 && p[2] < 50)
            c = 'r';
        else if (p[0] < 50 && p[1] > 200 && p[2] < 50)
            c = 'g';
        else if (p[0] < 50 && p[1] < 50 && p[2] > 200)
            c = 'b';
        else if (p[0] == 90 && p[1] == 90 && p[2] == 90)
            c = '-';
        seen += c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

/// The letters of a play without the empty frames between nodes.
std::string shown(const std::string& seen)
{
    std::string s;
    for (char c : seen)
        if (c != '-')
            s += c;
    return s;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

/// Fields of a node that plays its frame once, plus more.
Fields once(Fields more = {})
{
    more.insert(more.begin(), {{"looptype", "\"loopcnt\""}, {"loopcnt", "1"}});
    return more;
}

using TavoTriggers = FreshLayer;

TEST_F(TavoTriggers, GroupMembersPlayInTurnAndTheGroupRepeats)
{
    // Group 0 holds members 1, 2, 3 (3 is the last and leads back to the group).
    const int item = create(bundle({{"group_fcp", 3, {{"nodetype", "1"}, {"childNodes", "[1]"}}},
                                    {"one_fcp", 0, once({{"root", "0"}, {"nodetype", "2"}, {"childNodes", "[2]"}})},
                                    {"two_fcp", 1, once({{"root", "0"}, {"nodetype", "2"}, {"childNodes", "[3]"}})},
                                    {"three_fcp", 2, once({{"root", "0"}, {"nodetype", "3"}, {"childNodes", "[0]"}})}}));
    ASSERT_GT(item, 0);
    const std::string seen = play(item, 16);
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
    EXPECT_EQ(shown(seen).substr(0, 5), "rgbrg") << seen;
}

TEST_F(TavoTriggers, GroupWithOneLoopStopsAndTriggersTheNextNode)
{
    const int item = create(bundle({{"group_fcp", 3, once({{"nodetype", "1"}, {"childNodes", "[1]"},
                                                           {"triggerNextNodes", "[\"after\"]"}})},
                                    {"one_fcp", 0, once({{"root", "0"}, {"nodetype", "2"}, {"childNodes", "[2]"}})},
                                    {"two_fcp", 1, once({{"root", "0"}, {"nodetype", "3"}, {"childNodes", "[0]"}})},
                                    {"after_fcp", 2, {{"looptype", "\"loop1stay\""}, {"betriggered", "1"}}}}));
    ASSERT_GT(item, 0);
    const std::string seen = play(item, 12);
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
    // One round of the group, then the triggered node stays on its last frame.
    const std::string s = shown(seen);
    ASSERT_GE(s.size(), 3u) << seen;
    EXPECT_EQ(s.substr(0, 2), "rg") << seen;
    EXPECT_EQ(s.find_first_not_of('b', 2), std::string::npos) << seen;
    EXPECT_EQ(seen.back(), 'b') << seen;
}

TEST_F(TavoTriggers, TriggeredNodeWaitsForTheNodeThatNamesIt)
{
    const int item = create(bundle({{"first_fcp", 0, once({{"triggerNextNodes", "[\"second\"]"}})},
                                    {"second_fcp", 1, once({{"betriggered", "1"}})}}));
    ASSERT_GT(item, 0);
    const std::string seen = play(item, 8);
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
    EXPECT_EQ(shown(seen), "rg") << seen;
    EXPECT_EQ(seen[0], 'r') << "a node that is not waiting starts at once";
}

} // namespace
