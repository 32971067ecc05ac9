/*
 * Tests for bl::BlMarkup, which loads one XML document from a file and walks it with a position
 * that FindElem, IntoElem, OutOfElem and ResetPos move, while GetData reads the text at that
 * position. Each test writes its input into the fixture's temporary directory through File, loads
 * it, then checks each call's result and GetData. The tests fix which paths and contents Load
 * refuses, and that any load, failed or not, puts the position back before the root. They also
 * check that searches only move forward within one level, and how element text is decoded.
 */
#include "bl_markup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bl_config_reader.h"
#include "test_bounded_child.h"
#include "test_temp_dir.h"

namespace {

// Binary mode writes the bytes exactly as given, with no newline translation, so a padded document
// below is exactly the size asked for. Truncating lets a name be reused with new content.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// gtest builds a new fixture for each test, so each test has a TestTempDir object of its own.
class BlMarkupTest : public ::testing::Test {
 protected:
  // Writes `text` to a file of the test's directory and returns its path.
  std::string File(const std::string& text, const std::string& name = "doc.xml") {
    // The path is built from the fixture's directory, so the same name in two tests never refers
    // to a file the other test wrote.
    std::string path = _dir / name;
    WriteText(path, text);
    return path;
  }

  TestTempDir _dir;
};

TEST_F(BlMarkupTest, LoadRefusesAnythingButOneWellFormedDocument) {
  struct Case {
    const char* name;
    std::string path;
  };
  // If mkdir failed, the path would simply be missing, and the case would still expect a refusal.
  mkdir((_dir / "a_directory").c_str(), 0700);
  const std::vector<Case> cases = {
      {"empty path", ""},
      {"missing file", _dir / "missing.xml"},
      {"directory", _dir / "a_directory"},
      {"empty file", File("", "empty.xml")},
      {"blanks only", File(" \n\t\n", "blank.xml")},
      {"declaration only", File("<?xml version=\"1.0\"?>\n<!-- no root -->\n", "decl.xml")},
      {"two top-level elements", File("<info><a>1</a></info>\n<info/>\n", "two.xml")},
      {"text before the root", File("junk<info/>", "lead.xml")},
      {"text after the root", File("<info/>junk", "tail.xml")},
      {"unclosed element", File("<info><a>1</a>", "open.xml")},
      {"mismatched end tag", File("<info><a>1</b></info>", "mismatch.xml")},
  };
  for (const Case& c : cases) {
    // A fresh object per case keeps one case's state from reaching the next; FindElem then checks
    // that no element is reachable.
    bl::BlMarkup xml;
    EXPECT_FALSE(xml.Load(c.path)) << c.name;
    EXPECT_FALSE(xml.FindElem()) << c.name << ": a failed load must leave no element";
  }
}

// Whatever stands at a configuration path, Load answers at once: a FIFO without a writer must
// not block it, a device must not be read without end, a huge file is not taken in. Each load
// runs in a child that is killed when it waits or grows too long.
TEST_F(BlMarkupTest, LoadTakesOnlyRegularFilesOfBoundedSizeWithoutWaiting) {
  struct Case {
    const char* name;
    std::string path;
    bool loads;
  };
  const std::string fifo = _dir / "fifo.xml";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string doc = File("<info><a>1</a></info>\n", "small.xml");
  // The link names small.xml and is expected to load, so Load must follow a symbolic link to the
  // regular file behind it.
  ASSERT_EQ(0, symlink(doc.c_str(), (_dir / "link.xml").c_str()));
  // Well-formed documents of exactly the bound and one byte over it.
  auto padded = [](size_t size) {
    const std::string open_tag = "<info>", close_tag = "</info>";
    // The document is the tag pair around enough spaces to reach `size`: padded(20) gives
    // "<info>", 7 spaces and "</info>", 6 + 7 + 7 = 20 bytes.
    return open_tag + std::string(size - open_tag.size() - close_tag.size(), ' ') + close_tag;
  };
  // The bound is inclusive: a file of exactly BL_CONFIG_MAX_BYTES loads, and one byte more is
  // refused.
  const std::string at_bound = File(padded(bl::BL_CONFIG_MAX_BYTES), "at_bound.xml");
  const std::string big = File(padded(bl::BL_CONFIG_MAX_BYTES + 1), "big.xml");
  const std::vector<Case> cases = {
      {"FIFO without a writer", fifo, false},
      {"endless device", "/dev/zero", false},
      {"file above the size bound", big, false},
      {"file of the size bound", at_bound, true},
      {"regular file", doc, true},
      {"link to a regular file", _dir / "link.xml", true},
  };
  for (const Case& c : cases) {
    BoundedChild child([&c] {
      bl::BlMarkup xml;
      // The child exits 1 only when both the load and the search for the root succeed, so a
      // refused load and a load without its root both give 0.
      return xml.Load(c.path) && xml.FindElem("info") ? 1 : 0;
    });
    ASSERT_TRUE(child.Started()) << c.name;
    // Only a normal exit with the expected status passes, so a child killed after waiting on the
    // FIFO or reading /dev/zero does not count as a refusal.
    EXPECT_EQ(c.loads ? "exit 1" : "exit 0", child.Wait(std::chrono::seconds(20))) << c.name;
  }
}

TEST_F(BlMarkupTest, LoadAcceptsProlog) {
  bl::BlMarkup xml;
  ASSERT_TRUE(
      xml.Load(File("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!-- settings -->\n"
                    "<info>\n  <log_level>debug</log_level>\n</info>\n")));
  ASSERT_TRUE(xml.FindElem("info"));
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.FindElem("log_level"));
  EXPECT_EQ("debug", xml.GetData());
}

TEST_F(BlMarkupTest, FailedLoadDropsThePreviousDocument) {
  bl::BlMarkup xml;
  ASSERT_TRUE(xml.Load(File("<info><a>1</a></info>", "good.xml")));
  ASSERT_TRUE(xml.FindElem("info"));
  ASSERT_FALSE(xml.Load(File("<info>", "bad.xml")));
  // The failed load also dropped the previous document, so even its root is gone and GetData has
  // nothing to read.
  EXPECT_FALSE(xml.FindElem("info"));
  EXPECT_EQ("", xml.GetData());

  // A new load starts before the root again, even after walking into the old document.
  ASSERT_TRUE(xml.Load(_dir / "good.xml"));
  ASSERT_TRUE(xml.FindElem("info"));
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.FindElem("a"));
  // This reload happens while the position is inside the root, at child a, and must still reset
  // the position to the top level.
  ASSERT_TRUE(xml.Load(_dir / "good.xml"));
  EXPECT_FALSE(xml.FindElem("a")) << "only the root stands at the top level";
  EXPECT_TRUE(xml.FindElem("info"));
}

// One object walked through a script of calls; each step checks the call's result and the
// data of the main position afterwards.
TEST_F(BlMarkupTest, NavigationMovesForwardOneLevelAtATime) {
  enum Op { FIND, INTO, OUT, RESET };
  struct Step {
    const char* what;
    Op op;
    std::string name;  // FindElem's argument
    bool result;
    std::string data;  // GetData() after the step
  };
  const std::string doc =
      "<info>\n"
      "  <a>1</a>\n"
      "  <b>2</b>\n"
      "  <a>3</a>\n"
      "  <c><a>inner</a><d>4</d></c>\n"
      "</info>\n";
  // GetData is empty whenever the current element has child elements, as with the root and c.
  // After a failed FIND the data stays that of the element found last, so a failure must not move
  // the position: after "b" fails, the data is still "3".
  const std::vector<Step> steps = {
      {"IntoElem before any find does nothing", INTO, "", false, ""},
      {"names match exactly, case included", FIND, "INFO", false, ""},
      {"the root is found", FIND, "info", true, ""},
      {"no second root", FIND, "info", false, ""},
      {"children are not searched before IntoElem", FIND, "a", false, ""},
      {"enter the root", INTO, "", true, ""},
      {"search skips to the named element", FIND, "b", true, "2"},
      {"search continues after the element found last", FIND, "a", true, "3"},
      {"no going back: b lies before the position", FIND, "b", false, "3"},
      {"empty name takes the next element", FIND, "", true, ""},
      {"enter c", INTO, "", true, ""},
      {"grandchild found inside c", FIND, "a", true, "inner"},
      {"forward again inside c", FIND, "d", true, "4"},
      {"back out: c is current", OUT, "", true, ""},
      {"nothing after c", FIND, "", false, ""},
      {"back out: the root is current", OUT, "", true, ""},
      {"no level above the top", OUT, "", false, ""},
      {"reset puts the position before the root", RESET, "", true, ""},
      {"IntoElem after a reset does nothing", INTO, "", false, ""},
      {"the root again", FIND, "info", true, ""},
      {"enter the root again", INTO, "", true, ""},
      {"first child from the start", FIND, "a", true, "1"},
      {"a leaf can be entered", INTO, "", true, ""},
      {"a leaf has no children", FIND, "", false, ""},
      {"out of the leaf: it is current again", OUT, "", true, "1"},
      {"out to the root", OUT, "", true, ""},
      {"re-entering resumes at the child found last", INTO, "", true, "1"},
      {"so the search continues after it", FIND, "a", true, "3"},
  };
  bl::BlMarkup xml;
  ASSERT_TRUE(xml.Load(File(doc)));
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // ResetPos returns nothing, so a RESET step keeps result at true and its row expects true.
    bool result = true;
    switch (s.op) {
      case FIND:
        result = xml.FindElem(s.name);
        break;
      case INTO:
        result = xml.IntoElem();
        break;
      case OUT:
        result = xml.OutOfElem();
        break;
      case RESET:
        xml.ResetPos();
        break;
    }
    EXPECT_EQ(s.result, result) << "step " << i << ": " << s.what;
    // GetData is checked after every step, failed ones included, to show what the position is
    // after each move.
    EXPECT_EQ(s.data, xml.GetData()) << "step " << i << ": " << s.what;
  }
}

TEST_F(BlMarkupTest, GetDataDecodesTextAndLeavesWhiteSpace) {
  struct Case {
    const char* what;
    std::string body;  // inside <info>...</info>
    std::string data;
  };
  // CDATA content is taken literally, with no entity decoding, while comments inside the text are
  // dropped and the text around them is joined. Text mixed with child elements gives no data at
  // all.
  const std::vector<Case> cases = {
      {"plain text", "<v>debug</v>", "debug"},
      {"blanks kept", "<v>  spaced out \n</v>", "  spaced out \n"},
      {"predefined entities", "<v>&amp;&lt;&gt;&quot;&apos;</v>", "&<>\"'"},
      {"character references", "<v>&#65;&#x42;</v>", "AB"},
      {"CDATA section", "<v><![CDATA[a<b>&amp;]]></v>", "a<b>&amp;"},
      {"comment between text parts", "<v>ab<!-- note -->cd</v>", "abcd"},
      {"empty element", "<v/>", ""},
      {"element with child elements", "<v>text<w>1</w></v>", ""},
      {"attributes are not data", "<v k=\"x\">y</v>", "y"},
  };
  for (const Case& c : cases) {
    bl::BlMarkup xml;
    // Each body is wrapped in a root element, so every case walks the same path: find the root,
    // enter it, find v.
    ASSERT_TRUE(xml.Load(File("<info>" + c.body + "</info>"))) << c.what;
    ASSERT_TRUE(xml.FindElem("info")) << c.what;
    ASSERT_TRUE(xml.IntoElem()) << c.what;
    ASSERT_TRUE(xml.FindElem("v")) << c.what;
    EXPECT_EQ(c.data, xml.GetData()) << c.what;
  }
}

}  // namespace
