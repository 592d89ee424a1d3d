// Every road into the codec (the tree, the value form's text, skipping, a
// typed read over text with the text's rules and with the tree's, buffered
// content) answers a generated corpus of valid and broken texts exactly as
// recorded: acceptance with a digest of what it made, or the failure with its
// line and column. The corpus is mutations of the stored records and edge
// cases; LARKPIN_UPDATE_GOLDEN=1 rewrites the record of outcomes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture_records/capture_records.h"
#include "json/json.h"
#include "json/value_form_text.h"

namespace larkpin::json {
namespace {

// A file that cannot be opened reads as empty text, with no error raised. A missing record of
// outcomes therefore surfaces in the test as a wrong number of lines.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string stored_record(const std::string& name) {
  return read_whole(std::string(LARKPIN_TEST_DATA_DIR) + "/../capture_records/golden/" + name);
}

// Stands in for long or binary results in the record. Each byte is xored in and the state
// multiplied modulo 2^64, so order counts as well as content. Changing either constant changes
// every recorded line.
std::string digest(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  // Reading the bytes as unsigned char keeps those from 0x80 up from being sign-extended into the
  // high bits of the state.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  // Sixteen zero-padded hex digits and the terminator.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// ---- a record that meets every kind of read ---------------------------------

enum class Tone { Low, High };
// The order must follow the enumerators of Tone, since read_json casts the word's index straight
// to the enum: "high" is index 1 and becomes Tone::High.
constexpr auto kToneWords = std::to_array<std::string_view>({"low", "high"});
Result<void> read_json(Deserializer& d, Tone& out) {
  auto index = d.read_word(Words{kToneWords, "enum Tone"});
  if (!index) return std::unexpected(index.error());
  out = static_cast<Tone>(*index);
  return {};
}

struct Inner {
  // Sixteen bits wide, so the edge case 70000 lies past the largest value, 65535, while -1 and 1.5
  // miss the type in other ways.
  std::optional<std::uint16_t> width;
  std::optional<Tone> tone;
};
// Refuses unknown keys where kProbe skips them, so one corpus meets both policies: "depth" inside
// canvas runs into this one, "zz" at the top level into the other.
const RecordShape<Inner, 2> kInner{"struct Inner", "struct Inner with 2 elements", UnknownKeys::Refuse,
                                   {field<&Inner::width>("width"), field<&Inner::tone>("tone")}};
Result<void> read_json(Deserializer& d, Inner& out) { return kInner.read(d, out); }

constexpr auto kShapeWords = std::to_array<std::string_view>({"dot", "line"});

struct Probe {
  std::optional<std::uint32_t> index;
  std::optional<std::string> name;
  std::optional<std::vector<double>> points;
  std::optional<Value> extra;
  std::optional<bool> on;
  std::optional<Inner> canvas;
  // Index into kShapeWords of the word found under "kind": 0 for "dot", 1 for "line". What the
  // tagged read leaves over goes to shape_rest.
  std::optional<std::uint64_t> shape = {};
  Value shape_rest;
};

Result<void> read_shape(Deserializer& d, Probe& out) {
  auto tagged = d.read_tagged("kind", "internally tagged enum Shape", Words{kShapeWords, "enum Shape"});
  if (!tagged) return std::unexpected(tagged.error());
  out.shape = tagged->variant;
  out.shape_rest = std::move(tagged->rest);
  return {};
}

// Skipping unknown keys is what lets the "zz" members of the corpus test how strictly a skipped
// value is checked on the way to a known field.
const RecordShape<Probe, 7> kProbe{
    "struct Probe", "struct Probe with 7 elements", UnknownKeys::Skip,
    {field<&Probe::index>("index"), field<&Probe::name>("name"), field<&Probe::points>("points"),
     field<&Probe::extra>("extra"), field<&Probe::on>("on"), field<&Probe::canvas>("canvas"),
     field_with<Probe>("shape", true, read_shape)}};

// An absent field prints "-". Strings and trees appear as digests and points only as a count, so
// [1,2.5,-3e2] gives p=3. Canvas prints width/tone, with 0 and -1 for absent parts:
// {"width":640,"tone":"high"} gives c=640/1.
std::string describe(const Probe& p) {
  std::string out = "ok";
  out += " i=" + (p.index ? std::to_string(*p.index) : "-");
  out += " n=" + (p.name ? digest(*p.name) : "-");
  out += " p=" + (p.points ? std::to_string(p.points->size()) : "-");
  out += " x=" + (p.extra ? digest(to_compact_string(*p.extra)) : "-");
  out += " o=" + std::string(p.on ? (*p.on ? "1" : "0") : "-");
  out += " c=" + (p.canvas ? std::to_string(p.canvas->width.value_or(0)) + "/" +
                                 std::to_string(p.canvas->tone ? static_cast<int>(*p.canvas->tone) : -1)
                           : "-");
  out += " s=" + (p.shape ? std::to_string(*p.shape) + "/" + digest(to_compact_string(p.shape_rest)) : "-");
  return out;
}

// ---- roads ----------------------------------------------------------------

std::string failed(const Error& e) { return "! " + e.to_string(); }

// The digest is taken over the tree written back compactly, not over the input, so it reflects the
// values and the key order that the tree holds.
std::string tree_road(std::string_view text) {
  auto v = parse_value(text);
  return v ? "ok " + digest(to_compact_string(*v)) : failed(v.error());
}

// The digest covers the returned text itself; no tree is built on this road.
std::string form_road(std::string_view text) {
  auto v = value_form_text(text);
  return v ? "ok " + digest(*v) : failed(v.error());
}

// Skipping makes no value, so acceptance is a bare "ok" and the interest lies in which broken
// texts fail, and where.
std::string skip_road(std::string_view text) {
  auto r = read_text(text, [](Deserializer& d) { return d.skip(); });
  return r ? "ok" : failed(r.error());
}

std::string content_road(std::string_view text) {
  // Lives outside the callback because the callback hands back only success or failure; the
  // content has to leave through the captured reference.
  Value content;
  auto r = read_text(text, [&content](Deserializer& d) -> Result<void> {
    auto c = d.read_content();
    if (!c) return std::unexpected(c.error());
    content = std::move(*c);
    return {};
  });
  return r ? "ok " + digest(to_compact_string(content)) : failed(r.error());
}

// On failure the partly filled probe is dropped and only the error enters the record.
std::string probe_by_text(std::string_view text) {
  Probe probe;
  auto r = read_text(text, [&probe](Deserializer& d) { return kProbe.read(d, probe); });
  return r ? describe(probe) : failed(r.error());
}

// by_tree_rules is given just the type Probe, so the shape is reached through this overload
// instead of being passed in.
Result<void> read_json(Deserializer& d, Probe& out) { return kProbe.read(d, out); }

// The typed read with the tree's rules: in one pass over the text, and
// through the value form's text; the two must agree.
template <class T, class Describe>
std::string by_tree_rules(std::string_view text, Describe&& describe) {
  // Both passes are put into words by the same function, so comparing the strings compares
  // accepted values as well as failure messages with their positions.
  auto outcome = [&](const Result<T>& r) { return r ? describe(*r) : failed(r.error()); };
  std::string one_pass = outcome(from_text_by_tree_rules<T>(text));
  auto form = value_form_text(text);
  // A text that already fails to become the value form is turned into a failed Result<T>, so that
  // its error is held against the one-pass error like any other outcome.
  std::string through_form = outcome(form ? from_value_form_text<T>(*form) : Result<T>(std::unexpected(form.error())));
  // A disagreement becomes part of the outcome instead of failing here, so it shows as a line that
  // differs from the record. Rewriting the record would store it, so look for "disagree:" after an
  // update.
  return one_pass == through_form ? one_pass : "disagree: " + one_pass + " / " + through_form;
}

std::string probe_by_tree(std::string_view text) {
  return by_tree_rules<Probe>(text, [](const Probe& p) { return describe(p); });
}

// Selects the typed record reader for a case. Mutated texts keep the family of the text they came
// from, however little of it is left.
enum class Family { Manifest, Journal, Clips, Other };

// An accepted record is written out again by its own writer before the digest, so a change in
// reading or in writing alters the outcome.
std::string record_by_text(Family family, std::string_view text) {
  using namespace capture_records;
  switch (family) {
    case Family::Manifest: {
      auto m = from_text<NativeCaptureManifestV1>(text);
      return m ? "ok " + digest(manifest_file_text(*m)) : failed(m.error());
    }
    case Family::Journal: {
      auto r = JournalRecord::from_line(text);
      return r ? "ok " + digest(journal_line(*r)) : failed(r.error());
    }
    case Family::Clips: {
      auto c = read_clip_index_text(text);
      return c ? "ok " + digest(clip_index_file_text(*c)) : failed(c.error());
    }
    case Family::Other: return "-";
  }
  // Each enumerator returns inside the switch; this line covers the path after it. Without a
  // default label, compilers can warn when a new family is left out.
  return "-";
}

std::string record_by_tree(Family family, std::string_view text) {
  using namespace capture_records;
  switch (family) {
    case Family::Manifest:
      return by_tree_rules<NativeCaptureManifestV1>(
          text, [](const NativeCaptureManifestV1& m) { return "ok " + digest(manifest_file_text(m)); });
    case Family::Clips:
      return by_tree_rules<ClipIndex>(text, [](const ClipIndex& c) { return "ok " + digest(clip_index_file_text(c)); });
    // Journal lines and texts of no family have no tree-rules read here, so their last column is
    // always "-".
    default: return "-";
  }
}

// ---- the corpus --------------------------------------------------------------

struct Case {
  Family family;
  std::string text;
};

// Texts the stored formats and the number, string and structure rules meet at
// their edges, valid and not.
const std::vector<std::string>& edge_cases() {
  // Texts holding a zero byte are built with an explicit length, because construction from a plain
  // literal would stop at that byte. Order matters too: corpus() takes these last and draws
  // mutations as it goes, so a case appended at the end leaves every earlier recorded line alone,
  // while one put in the middle shifts all that follow.
  static const std::vector<std::string> cases = {
      "", " ", "null", "true", "false", "nul", "nulx", "tru", "fals", "0", "-0", "-", "01", "-01", "1.", "1.e5",
      "1e", "1e+", "1e+x", "1E-2", "1e400", "-1e400", "1e-400", "2.5e-324", "1.7976931348623157e308",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "0.1", ".5", "+1", "0x10", "1_0", "Infinity", "NaN",
      "\"\"", "\"abc", "\"a\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\\udc00\"",
      "\"\\ud83d\\ude00\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\u\"", "\"\\\"", std::string("\"a\x01\"", 4),
      std::string("\"\x00\"", 3), "\"\xff\"", "\"\xc3\"", "\"\xc3\xa9\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xe0\x80\xaf\"", "\"\t\"", "\"\\/\\b\\f\\n\\r\\t\"", "[]", "[", "]", "[,]", "[1,]", "[1 2]", "[1,,2]",
      "[0,]", "[\"a\",]", "[[],[[]],[[[]]]]", "[[]", "[1]]", "{}", "{", "}", "{,}", "{\"a\"}", "{\"a\":}",
      "{\"a\":1,}", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{1:2}", "{\"a\":1}}", "{\"a\":1,\"a\":2}",
      "{\"b\":1,\"a\":2}", "{\"\\u00e9\":1,\"z\":2,\"Z\":3,\"\":4}", "{\"\xff\":1}", "{\"a\":\"\xff\"}",
      "{\"a\":\"\\udc00\"}", "{\"a\":1e999}", "{\"a\":[0,]}", "{\"a\":[}", "{\"a\":[\"\x01\"]}",
      "[1] x", "[1]\n\n x", "\xef\xbb\xbf[]", "[\n1,\n2 3]", " \t\r\n[ 1 , { \"a\" : [ ] } ]\n", "\x0b[]",
      std::string("[\x00]", 3), std::string(127, '[') + std::string(127, ']'), std::string(128, '['),
      "[" + std::string(127, '{') + "}", std::string(127, '[') + std::string(127, ']') + "x",
      "{\"index\":1,\"name\":\"n\",\"points\":[1,2.5,-3e2],\"extra\":{\"b\":1,\"a\":[]},\"on\":true,"
      "\"canvas\":{\"width\":640,\"tone\":\"high\"},\"shape\":{\"kind\":\"line\",\"z\":1,\"y\":{\"d\":1,\"c\":2}}}",
      "[7,\"n\",[1],null,false,[1,{\"low\":null}],[\"dot\",1,2]]",
      "{\"canvas\":{\"width\":70000}}", "{\"canvas\":{\"width\":-1}}", "{\"canvas\":{\"width\":1.5}}",
      "{\"canvas\":{\"tone\":{\"low\":null}}}", "{\"canvas\":{\"tone\":{\"low\":{}}}}",
      "{\"canvas\":{\"tone\":{\"low\":[]}}}", "{\"canvas\":{\"tone\":{\"low\":1,\"high\":null}}}",
      "{\"canvas\":{\"tone\":\"mid\"}}", "{\"canvas\":{\"tone\":7}}", "{\"canvas\":[1,\"low\",3]}",
      "{\"canvas\":[1]}", "{\"canvas\":{\"width\":1,\"width\":2}}", "{\"canvas\":{\"depth\":1}}",
      "{\"shape\":{\"z\":1}}", "{\"shape\":{\"kind\":\"dot\",\"kind\":\"line\"}}", "{\"shape\":[]}",
      "{\"shape\":[\"line\",{\"b\":1,\"a\":2}]}", "{\"shape\":\"dot\"}", "{\"index\":\"1\",\"name\":2}",
      "{\"name\":\"b\",\"index\":\"x\"}", "{\"on\":1,\"index\":null}", "{\"points\":[1,\"a\"]}",
      "{\"points\":{}}", "{\"extra\":{\"k\":1,\"k\":2}}", "{\"index\":1,\"index\":2}",
      "{\"zz\":[0,],\"index\":1}", "{\"zz\":[,\"index\":1}", "{\"zz\":\"\\ud800\",\"index\":1}",
      "{\"zz\":\"\xff\",\"index\":1}", "{\"zz\":-,\"index\":1}", "{\"zz\":1.,\"index\":1}", "{\"zz\":1e,\"index\":1}",
  };
  return cases;
}

// Picked by a random number modulo the array's size, so adding, removing or reordering pieces
// changes the generated corpus and calls for a new record.
const char* const kPieces[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", "e", ".", "1e999", "n",
                               "\n", " ", "\x01", "\xff", "\xc3", "\\u", "\\ud800", "\"\":", "null", "-0"};
// Most end in a comma because mutate() puts them right after an opening brace, ahead of the
// members already there: {"index":1} can become {"zz":[0,],"index":1}. In an empty object that
// comma is left dangling, which is one more broken text.
const char* const kUnknownMembers[] = {
    "\"zz\":[0,],", "\"zz\":[", "\"zz\":\"\xff\",", "\"zz\":\"\\ud800\",", "\"zz\":1e999,", "\"zz\":[1 2],",
    "\"zz\":{\"a\" 1},", "\"zz\":\"\x01\",", "\"zz\":{\"b\":1,\"a\":2},", "\"zz\":-,", "\"zz\":{\"a\":1,},",
    "\"zz\":1.,", "\"zz\":[[[[{}]]]],", "\"zz\":\"\\u12\",", "\"zz\":nul,", "\"zz\":tru}"};

// Applies one to three random edits to its own copy of the text. The engine comes by reference, so
// every draw advances the sequence that later cases use; one draw more or less here changes all
// mutations after it.
std::string mutate(std::string text, std::mt19937& random) {
  // Gives a position from 0 to size inclusive, which suits insertion. Edits that need an existing
  // byte pass size() - 1 instead: for "abc", at(3) ranges over 0 to 3 and at(2) over 0 to 2. Size
  // 0 answers 0 without a draw.
  auto at = [&](std::size_t size) { return size == 0 ? 0 : static_cast<std::size_t>(random() % (size + 1)); };
  const int steps = 1 + static_cast<int>(random() % 3);
  for (int s = 0; s < steps; ++s) {
    switch (random() % 8) {
      case 0:
        // On empty text size() - 1 would wrap to the largest value, and the size + 1 inside at()
        // would then be 0, a division by zero.
        if (!text.empty()) text.erase(at(text.size() - 1), 1);
        break;
      case 1: text.insert(at(text.size()), kPieces[random() % std::size(kPieces)]); break;
      case 2:
        if (!text.empty()) text.replace(at(text.size() - 1), 1, kPieces[random() % std::size(kPieces)]);
        break;
      // Cuts the text at a random position; the new length is never above the old one, so nothing
      // is padded.
      case 3: text.resize(at(text.size())); break;
      case 4: {
        std::size_t from = at(text.size());
        // At most 63 bytes, held to what remains after from, which may be the very end and then
        // gives an empty piece.
        std::size_t length = std::min<std::size_t>(text.size() - from, random() % 64);
        text.insert(at(text.size()), text.substr(from, length));
        break;
      }
      // Line feeds in the middle of a text move the line and column of any failure behind them,
      // which puts the position counting to the test.
      case 5: text.insert(at(text.size()), "\n  \n\t"); break;
      case 6: {
        std::size_t brace = text.find('{', at(text.size()));
        // With no brace after the random position the first one in the text is used; a text
        // without any brace is left as it is.
        if (brace == std::string::npos) brace = text.find('{');
        if (brace != std::string::npos) text.insert(brace + 1, kUnknownMembers[random() % std::size(kUnknownMembers)]);
        break;
      }
      default: {
        // A member repeated further on: later keys win in the tree.
        std::size_t quote = text.find("\":", at(text.size()));
        // quote is the key's closing quote, so the search for the opening one starts a byte
        // earlier. If quote is 0 that start wraps and the search covers the whole text, which can
        // put start behind end; the end > start test below catches this.
        std::size_t start = quote == std::string::npos ? std::string::npos : text.rfind('"', quote - 1);
        std::size_t end = quote == std::string::npos ? std::string::npos : text.find_first_of(",}", quote);
        if (start != std::string::npos && end != std::string::npos && end > start) {
          std::size_t close = text.find('}', end);
          // {"a":1,"b":2} with the first key chosen has start 1, end 6 and close 12, and becomes
          // {"a":1,"b":2,"a":1}. A value is cut at its first comma or brace, so {"a":[1,2]}
          // becomes the broken {"a":[1,2],"a":[1}.
          if (close != std::string::npos) text.insert(close, "," + text.substr(start, end - start));
        }
        break;
      }
    }
  }
  return text;
}

// One engine with a fixed seed runs through all the groups in order. A changed count, stored
// record or base text therefore alters the cases after it as well, and the record has to be
// rewritten.
std::vector<Case> corpus() {
  std::vector<Case> cases;
  std::mt19937 random(4040);
  auto with_mutations = [&](Family family, const std::string& base, int count) {
    // The base goes in untouched ahead of its mutations, and each mutation starts from the base,
    // not from the one before it.
    cases.push_back({family, base});
    for (int k = 0; k < count; ++k) cases.push_back({family, mutate(base, random)});
  };
  with_mutations(Family::Manifest, stored_record("manifest-v1.json"), 700);
  with_mutations(Family::Other, stored_record("recovered-partial.json"), 150);
  with_mutations(Family::Clips, stored_record("clips.json"), 300);
  std::istringstream journal(stored_record("journal.jsonl"));
  // Every journal line is a base of its own and adds 81 cases: itself and 80 mutations.
  for (std::string line; std::getline(journal, line);) with_mutations(Family::Journal, line, 80);
  with_mutations(Family::Other,
                 "{\n  \"captureMode\": \"smart\",\n  \"captureAudio\": true,\n  \"captureRoot\": null,\n"
                 "  \"shortcuts\": {\n    \"toggle\": \"Ctrl+Shift+R\"\n  }\n}\n",
                 150);
  for (const std::string& edge : edge_cases()) with_mutations(Family::Other, edge, 3);
  return cases;
}

// One line per case: number, digest of the input, then eight outcomes in fixed order. If the input
// digest differs from the record, the corpus has changed; if only a later column differs, that
// road has. An outcome must stay on one line, as the test pairs the two sides line by line.
std::string outcomes_of(std::size_t number, const Case& c) {
  std::string line = std::to_string(number) + " " + digest(c.text);
  for (const std::string& outcome :
       {tree_road(c.text), form_road(c.text), skip_road(c.text), content_road(c.text), probe_by_text(c.text),
        probe_by_tree(c.text), record_by_text(c.family, c.text), record_by_tree(c.family, c.text)}) {
    line += " | " + outcome;
  }
  return line + "\n";
}

TEST(WalkOutcomes, EveryRoadAnswersTheCorpusAsRecorded) {
  const std::vector<Case> cases = corpus();
  // An unreadable journal gives no cases instead of an error, so a floor on the size guards
  // against a corpus that has quietly shrunk.
  ASSERT_GT(cases.size(), 2000u);
  const std::string path = std::string(LARKPIN_TEST_DATA_DIR) + "/golden/walk-outcomes.txt";
  std::string actual;
  for (std::size_t k = 0; k < cases.size(); ++k) actual += outcomes_of(k, cases[k]);
  // Only the presence of the variable counts, even with an empty value. The run then writes the
  // file and returns without comparing anything.
  if (std::getenv("LARKPIN_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> expected = lines_of(read_whole(path));
  const std::vector<std::string> got = lines_of(actual);
  // Not fatal, so the lines both sides have are still compared. With the record missing this is
  // the check that fails, since the loop below has nothing to visit.
  EXPECT_EQ(got.size(), expected.size());
  std::size_t differing = 0;
  for (std::size_t k = 0; k < std::min(got.size(), expected.size()); ++k) {
    // The count goes up only for lines that differ and goes on past 20, so the output stays short
    // while the final check reports the full number.
    if (got[k] != expected[k] && ++differing <= 20)
      ADD_FAILURE() << "recorded: " << expected[k] << "\nnow:      " << got[k];
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace larkpin::json
