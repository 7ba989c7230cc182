/*
 * Exercises the writing and reading of packet files. SavePacketFile and PacketFileText write a
 * STRAIT document holding the name, the non-negative selectors, both impulse weights, the segment
 * lines and each point's fields except Eaprox. LoadPacketFile reads that format or the rig's
 * FlowPacketData, appends the file's points to the packet and renames it. Its third argument and
 * its result work together, so once a STRAIT file has supplied segments, a later one adds points
 * only. Failed loads raise an Exception naming the path and change nothing, and a failed save
 * keeps the earlier file.
 */
#include "calibration/straitfile.h"

#include "tests/support/tempdir.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace StraitNamespace;

namespace {

// Values that are hard to write as text and read back: section numbers near the uint8_t limit,
// both int limits, a tiny double, a negative zero, the double just above 7 and infinities.
StraitPoint AwkwardPoint(int i)
{
    StraitPoint p;
    p.offPoint = i % 2 == 0;
    p.fracturePoint = i % 3 == 0;
    p.numSection = static_cast<uint8_t>(250 + i);
    p.tet = 0.1 + 0.2 * i;
    p.Tet = 1.0 / 3.0 + i;
    p.Get = 12.345678901234567 * (i + 1);
    p.Nizm = INT32_MIN + i;
    p.Tizm = 1e-300;
    p.Fizm = -0.0;
    p.Eizm = 123456.789e10 / (i + 3);
    p.N1out = INT32_MAX - i;
    p.T1out = std::nextafter(7.0, 8.0);
    p.N2out = 1001;
    p.T2out = 9.87654321;
    p.F2out = i % 2 == 0 ? HUGE_VAL : -HUGE_VAL; // output 2 by volume keeps it
    p.GradSigRaito = -2.5e-7;
    return p;
}

struct FileFixture : testing::Test {
    void SetUp() override
    {
        packet.SetMode(PacketMode{0, 0, 2, 1});
        // A name with characters that XML must escape, together with non-ASCII letters.
        packet.SetName("Пакет <1> & \"2\"");
        packet.SetImpulseWeight1(0.5);
        packet.SetImpulseWeight2(2.25);
        // Coefficients that no short decimal text can hold exactly.
        packet.SetLines({{0.1 / 3, -0.7, 1e5 / 7}, {std::sqrt(2.0), 0, 3e9}});
        packet.SetPoints({AwkwardPoint(0), AwkwardPoint(1), AwkwardPoint(2)});
    }
    StraitPacket packet;
    TempDir dir;
};

} // namespace

TEST_F(FileFixture, SaveAndLoadGiveTheSamePacket)
{
    const PacketSelectors selectors{0, 0, 2, 1};
    const std::string path = dir.File("p.xml");
    SavePacketFile(packet, selectors, path);
    // Saving clears the modified flag.
    EXPECT_FALSE(packet.IsModified());

    StraitPacket loaded;
    WorkbenchSettings settings;
    EXPECT_TRUE(LoadPacketFile(path, loaded, false, settings));
    EXPECT_EQ(settings.Selectors, selectors);
    // The settings receive the weights as text.
    EXPECT_EQ(settings.ImpulseWeight1, "0.5");
    EXPECT_EQ(settings.ImpulseWeight2, "2.25");
    EXPECT_EQ(loaded.GetName(), packet.GetName());
    EXPECT_EQ(loaded.GetMode(), packet.GetMode());
    EXPECT_EQ(loaded.GetVisibleColumns(), packet.GetVisibleColumns());
    EXPECT_EQ(loaded.GetImpulseWeight1(), 0.5);
    EXPECT_EQ(loaded.GetImpulseWeight2(), 2.25);
    EXPECT_EQ(loaded.GetLines(), packet.GetLines());
    // Bit-for-bit equality of every field, `Eaprox` recomputed from `Eizm`.
    ASSERT_EQ(loaded.PointCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // memcmp checks the tiny Tizm bit for bit, and signbit shows that -0.0 survived, which ==
        // alone cannot tell apart from 0.
        EXPECT_EQ(0, std::memcmp(&loaded.Point(i).Tizm, &packet.Point(i).Tizm, sizeof(double)));
        EXPECT_TRUE(std::signbit(loaded.Point(i).Fizm));
        // Eaprox is never written, as the text test below shows, and is set from Eizm when the
        // file is read.
        EXPECT_EQ(loaded.Point(i).Eaprox, loaded.Point(i).Eizm);
        EXPECT_EQ(loaded.Point(i), packet.Point(i)) << i;
    }
}

TEST_F(FileFixture, DocumentHasTheDeclarationIndentationAndAttributeOrder)
{
    packet.SetLines({{1, 0, 10}});
    packet.SetPoints({StraitPoint{}});
    // Selectors of -1 write no attribute, so only PacketType and OutputCheck1 appear.
    const std::string text = PacketFileText(packet, PacketSelectors{1, -1, 2, -1});
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << text;
    // Inside attributes, &, < and " are escaped while > is not, and the attributes follow a fixed
    // order.
    EXPECT_NE(text.find("\n<STRAIT Name=\"Пакет &lt;1> &amp; &quot;2&quot;\" PacketType=\"1\" "
                        "OutputCheck1=\"2\" ImpulseWeight1=\"0.5\" ImpulseWeight2=\"2.25\">\n"
                        "    <LineApproximation>\n"
                        "        <Line A=\""),
              std::string::npos)
        << text;
    // A default point is written with dGizm, dGout1 and dVout2 at 100, which is the zero rule of
    // RelativeError under the packet's mode {0, 0, 2, 1}, while dVout1 and dGout2 stay 0.
    EXPECT_NE(text.find("    </LineApproximation>\n    <PointArray>\n        <Point offPoint=\"false\" "
                        "fracturePoint=\"false\" numSection=\"0\" tet=\"0\" Met=\"0\" Vet=\"0\" Tet=\"0\" "
                        "Get=\"0\" Nizm=\"0\" Tizm=\"0\" Fizm=\"0\" Eizm=\"0\" N1out=\"0\" T1out=\"0\" "
                        "F1out=\"0\" N2out=\"0\" T2out=\"0\" F2out=\"0\" Gizm=\"0\" dGizm=\"100\" "
                        "Vout1=\"0\" dVout1=\"0\" Gout1=\"0\" dGout1=\"100\" Vout2=\"0\" dVout2=\"100\" "
                        "Gout2=\"0\" dGout2=\"0\" GradSigRaito=\"0\" />\n    </PointArray>\n</STRAIT>\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Eaprox"), std::string::npos);

    StraitPacket bare;
    const std::string empty = PacketFileText(bare, PacketSelectors{});
    // An empty packet writes neither element and closes the root in its own tag.
    EXPECT_EQ(empty.find("LineApproximation"), std::string::npos);
    EXPECT_EQ(empty.find("PointArray"), std::string::npos);
    EXPECT_NE(empty.find("<STRAIT Name=\"\" ImpulseWeight1=\"0\" ImpulseWeight2=\"0\" />"), std::string::npos)
        << empty;
}

TEST_F(FileFixture, StraitWithoutNameOrOptionalPartsTakesDefaults)
{
    // Element names inside LineApproximation and PointArray are not checked, missing attributes
    // read as 0, the method 7 is not kept, and the first weight has more than six digits.
    dir.Write("bare.pktdat",
              "<?xml version=\"1.0\"?><STRAIT PacketType=\"1\" PacketMethod=\"7\" "
              "ImpulseWeight1=\"0.123456789\"><LineApproximation><Line A=\"2\"/>"
              "<Other B=\"3\" Stop=\"4\"/></LineApproximation>"
              "<PointArray><Point/><X Get=\"5\" numSection=\"300\" offPoint=\"1\"/></PointArray>"
              "</STRAIT>");
    StraitPacket p;
    p.SetName("old");
    p.SetPoints({AwkwardPoint(5)});
    WorkbenchSettings settings;
    settings.Selectors = PacketSelectors{0, 0, 0, 0};
    EXPECT_TRUE(LoadPacketFile(dir.File("bare.pktdat"), p, false, settings));
    // Without a Name attribute, the file name becomes the packet name.
    EXPECT_EQ(p.GetName(), "bare.pktdat");
    EXPECT_EQ(settings.Selectors, (PacketSelectors{1, -1, -1, -1}));
    EXPECT_EQ(p.GetMode(), (PacketMode{1, 0, 0, 0}));
    // The weight is kept as six-digit text and the packet takes its parsed value, 0.123457; a
    // missing weight becomes "0".
    EXPECT_EQ(settings.ImpulseWeight1, "0.123457");
    EXPECT_EQ(settings.ImpulseWeight2, "0");
    EXPECT_EQ(p.GetImpulseWeight1(), 0.123457);
    EXPECT_EQ(p.GetLines(), (LineList{{2, 0, 0}, {0, 3, 4}}));
    ASSERT_EQ(p.PointCount(), 3u);
    EXPECT_EQ(p.Point(0).Eizm, AwkwardPoint(5).Eizm);
    EXPECT_EQ(p.Point(1).Get, 0);
    EXPECT_EQ(p.Point(2).Get, 5);
    // 300 does not fit numSection and becomes 0, and offPoint reads "1" as true.
    EXPECT_EQ(p.Point(2).numSection, 0);
    EXPECT_TRUE(p.Point(2).offPoint);

    dir.Write("empty-name.xml", "<STRAIT Name=\"\"/>");
    // An empty Name also gives the file name, while the result is false and the old lines and
    // points remain.
    EXPECT_FALSE(LoadPacketFile(dir.File("empty-name.xml"), p, false, settings));
    EXPECT_EQ(p.GetName(), "empty-name.xml");
    EXPECT_EQ(p.PointCount(), 3u);
    EXPECT_EQ(p.GetLines().size(), 2u);
}

TEST_F(FileFixture, SecondStraitFileAppendsPointsButKeepsTheFirstSegments)
{
    SavePacketFile(packet, PacketSelectors{0, 0, 2, 1}, dir.File("a.xml"));
    StraitPacket other;
    other.SetLines({{5, 6, 7}});
    other.SetPoints({AwkwardPoint(9)});
    SavePacketFile(other, PacketSelectors{0, 0, 2, 1}, dir.File("b.xml"));

    StraitPacket target;
    WorkbenchSettings settings;
    bool linesLoaded = false;
    // The caller folds each result into the flag it passes to the next load.
    linesLoaded = LoadPacketFile(dir.File("a.xml"), target, linesLoaded, settings) || linesLoaded;
    EXPECT_TRUE(linesLoaded);
    // The flag is set, so the second file's lines are ignored and only its point is appended.
    EXPECT_FALSE(LoadPacketFile(dir.File("b.xml"), target, linesLoaded, settings));
    EXPECT_EQ(target.GetLines(), packet.GetLines());
    ASSERT_EQ(target.PointCount(), 4u);
    EXPECT_EQ(target.Point(3).Eizm, AwkwardPoint(9).Eizm);
}

TEST_F(FileFixture, FlowPacketDataWithAndWithoutWrapper)
{
    // Lines come from FlowDevice/KoefDirect/Lines, and names are matched with their case, so the
    // lower-case flowMeasure is skipped.
    dir.Write("rig.xml",
              "<FlowPacketData><FlowDevice><KoefDirect><Lines><L A=\"1.5\" B=\"-2\" Stop=\"900\"/>"
              "<L A=\"2\" Stop=\"2000\"/></Lines></KoefDirect></FlowDevice>"
              "<FlowMeasurePacket>"
              "<FlowMeasure><ref t=\"21.5\" M=\"1\" V=\"2\" T=\"60\" Gv=\"12.5\"/><prim EF=\"4321\"/>"
              "</FlowMeasure>"
              "<flowMeasure><ref Gv=\"99\"/></flowMeasure>"
              "<FlowMeasure><ref Gv=\"3\"/></FlowMeasure>"
              "<FlowMeasure><prim EF=\"7\"/></FlowMeasure>"
              "</FlowMeasurePacket></FlowPacketData>");
    StraitPacket p;
    p.SetMode(PacketMode{1, 3, 0, 0}); // computes no reference value: the file's stay visible
    p.SetLines({{9, 9, 9}});
    WorkbenchSettings settings;
    settings.ImpulseWeight1 = "keep";
    // The segments are replaced even though the third argument is true, the result is false and
    // the settings are left alone.
    EXPECT_FALSE(LoadPacketFile(dir.File("rig.xml"), p, true, settings));
    EXPECT_EQ(settings.ImpulseWeight1, "keep");
    EXPECT_EQ(settings.Selectors, PacketSelectors{});
    EXPECT_EQ(p.GetName(), "rig.xml");
    EXPECT_EQ(p.GetLines(), (LineList{{1.5, -2, 900}, {2, 0, 2000}}));
    ASSERT_EQ(p.PointCount(), 3u);
    const StraitPoint& a = p.Point(0);
    // ref supplies tet, Met, Vet, Tet and Get from t, M, V, T and Gv, and prim supplies Eizm from
    // EF; a missing element leaves its fields at 0.
    EXPECT_EQ(a.tet, 21.5);
    EXPECT_EQ(a.Met, 1);
    EXPECT_EQ(a.Vet, 2);
    EXPECT_EQ(a.Tet, 60);
    EXPECT_EQ(a.Get, 12.5);
    EXPECT_EQ(a.Eizm, 4321);
    EXPECT_EQ(p.Point(1).Get, 3);
    EXPECT_EQ(p.Point(1).Eizm, 0);
    EXPECT_EQ(p.Point(2).Get, 0);
    EXPECT_EQ(p.Point(2).Eizm, 7);

    dir.Write("bare.dat",
              "<FlowMeasurePacket><FlowMeasure><ref Gv=\"1\"/></FlowMeasure></FlowMeasurePacket>");
    // Without the wrapper the measurements are still appended, but there are no lines to take.
    EXPECT_FALSE(LoadPacketFile(dir.File("bare.dat"), p, false, settings));
    EXPECT_EQ(p.PointCount(), 4u);
    EXPECT_EQ(p.GetName(), "bare.dat");
    EXPECT_EQ(p.GetLines().size(), 2u);
}

TEST_F(FileFixture, UnreadableOrForeignFilesChangeNothing)
{
    const StraitPointList points = packet.GetPoints();
    const LineList lines = packet.GetLines();
    const std::string name = packet.GetName();
    WorkbenchSettings settings;
    settings.ImpulseWeight1 = "7";
    struct Case {
        const char* file;
        const char* text; // nullptr: no such file
        bool raises;
    };
    // A missing, malformed, empty or non-XML file raises; a well-formed file whose root is not
    // STRAIT gives false, even with a STRAIT element inside.
    const Case cases[] = {
        {"missing.xml", nullptr, true},
        {"broken.xml", "<STRAIT Name=\"x\"><PointArray><Point Get=\"1\"/></STRAIT>", true},
        {"empty.xml", "", true},
        {"text.txt", "1;2;3\n", true},
        {"other.xml", "<ZT_Configuration><STRAIT Name=\"nested\"/></ZT_Configuration>", false},
    };
    for (const Case& c : cases) {
        if (c.text)
            dir.Write(c.file, c.text);
        if (c.raises) {
            try {
                LoadPacketFile(dir.File(c.file), packet, false, settings);
                ADD_FAILURE() << c.file << " loaded";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find(dir.File(c.file)), std::string::npos) << e.Message();
            }
        } else {
            EXPECT_FALSE(LoadPacketFile(dir.File(c.file), packet, false, settings));
        }
        // Whether the load raised or not, the packet and settings come out unchanged.
        EXPECT_EQ(packet.GetPoints(), points) << c.file;
        EXPECT_EQ(packet.GetLines(), lines) << c.file;
        EXPECT_EQ(packet.GetName(), name) << c.file;
        EXPECT_EQ(settings.ImpulseWeight1, "7") << c.file;
    }
}

TEST_F(FileFixture, FullPacketOfLongestValues_SavesWithinTheBoundItOpensWith)
{
    // Every value at its longest text; the file grows by one element per point.
    StraitPoint longest;
    // Each field takes the negated smallest normal double, whose text needs seventeen digits and
    // an exponent.
    for (double StraitPoint::*field :
         {&StraitPoint::tet,   &StraitPoint::Met,    &StraitPoint::Vet,         &StraitPoint::Tet,
          &StraitPoint::Get,   &StraitPoint::Tizm,   &StraitPoint::Fizm,        &StraitPoint::Eizm,
          &StraitPoint::T1out, &StraitPoint::F1out,  &StraitPoint::T2out,       &StraitPoint::F2out,
          &StraitPoint::Gizm,  &StraitPoint::dGizm,  &StraitPoint::Vout1,       &StraitPoint::dVout1,
          &StraitPoint::Gout1, &StraitPoint::dGout1, &StraitPoint::Vout2,       &StraitPoint::dVout2,
          &StraitPoint::Gout2, &StraitPoint::dGout2, &StraitPoint::GradSigRaito})
        longest.*field = -2.2250738585072014e-308;
    longest.Nizm = longest.N1out = longest.N2out = INT32_MIN;
    longest.numSection = 255;
    // The longest name and five longest lines are the same in both packets, so they cancel out of
    // the per-point size.
    StraitPacket one, none;
    one.SetName(std::string(255, 'x'));
    none.SetName(one.GetName());
    one.SetLines(LineList(5, {-2.2250738585072014e-308, -2.2250738585072014e-308, -2.2250738585072014e-308}));
    none.SetLines(one.GetLines());
    one.SetPoints({longest});
    const PacketSelectors selectors{1, 1, 1, 1};
    const size_t base = PacketFileText(none, selectors).size();
    // Size of one point's element: the same packet with one point minus the packet with none.
    const size_t perPoint = PacketFileText(one, selectors).size() - base;
    EXPECT_LE(base + perPoint * kMaxPacketPoints, kMaxPacketFileBytes) << perPoint;
}

TEST_F(FileFixture, FileBeyondThePointBound_IsRefusedBeforeThePacketChanges)
{
    StraitPacket big;
    big.SetName("big");
    // Together with the fixture's three points, this file would take the packet one point past
    // kMaxPacketPoints.
    big.SetPoints(StraitPointList(kMaxPacketPoints - 2));
    const std::string path = dir.File("big.xml");
    SavePacketFile(big, {1, 1, 1, 1}, path);
    // The document is read once and then passed to the overload of LoadPacketFile that takes it.
    const PacketDocument document = ReadPacketDocument(path);
    EXPECT_EQ(PacketFilePointCount(document), kMaxPacketPoints - 2);
    WorkbenchSettings settings;
    const std::string name = packet.GetName();
    try {
        LoadPacketFile(document, packet, false, settings);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
                  "Файл " + path + " не загружен. " + PacketRoomProblem(3, kMaxPacketPoints - 2));
    }
    // The points, name, mode and lines are still those set in SetUp.
    EXPECT_EQ(packet.PointCount(), 3u);
    EXPECT_EQ(packet.GetName(), name);
    EXPECT_EQ(packet.GetMode().PacketType, 0);
    EXPECT_EQ(packet.GetLines().size(), 2u);
}

TEST_F(FileFixture, FailedSaveKeepsThePreviousFile)
{
    const std::string path = dir.File("keep.xml");
    StraitPacket small;
    small.SetName("small");
    SavePacketFile(small, PacketSelectors{}, path);
    const std::string old = dir.Read("keep.xml");

    // A file size limit stands in for a full disk: the write fails half-way.
    StraitPointList many(2000, AwkwardPoint(1));
    packet.SetPoints(many);
    // Lowering RLIMIT_FSIZE to 64 KiB and ignoring SIGXFSZ makes a write past that size fail with
    // an error instead of ending the process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    try {
        SavePacketFile(packet, PacketSelectors{}, path);
    } catch (const EOSError& e) {
        raised = true;
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
    EXPECT_EQ(dir.Read("keep.xml"), old);
    EXPECT_EQ(dir.Count(), 1u) << "no temporary file is left behind";
    // A failed save leaves the packet marked modified.
    EXPECT_TRUE(packet.IsModified());

    EXPECT_THROW(SavePacketFile(packet, PacketSelectors{}, dir.File("no/such/dir.xml")), EOSError);
    SavePacketFile(packet, PacketSelectors{}, path);
    // The unlimited save replaces the small file and still leaves a single file.
    EXPECT_GT(dir.Read("keep.xml").size(), old.size());
    EXPECT_EQ(dir.Count(), 1u);
}
