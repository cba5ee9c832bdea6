// The generated description of the Levelhawk2 plug-in against the one that
// sessions were saved with (tests/lv2/saved/): a session holds the plug-in's
// URI and its ports by symbol and index, with their values in the ports'
// ranges, so every statement about the plug-in and its ports must stay as
// it was. Both are parsed and compared as RDF: spelling, order and blank
// node names do not count, what the statements say does.
#include <gtest/gtest.h>
#include <serd/serd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace levelhawk_lv2_test {
namespace {

const std::string kBundle = std::string(LEVELHAWK_LV2_PATH) + "/levelhawk2.lv2";
const std::string kSaved = LEVELHAWK_SAVED_DESCRIPTIONS;
constexpr char kPluginUri[] = "<urn:levelhawk2:levelhawk2>";
constexpr char kLv2[] = "http://lv2plug.in/ns/lv2core#";
constexpr char kXsd[] = "http://www.w3.org/2001/XMLSchema#";
// Both files are read as if they lay in one folder, so that their relative
// references (the binary, the plug-in's file) compare.
constexpr char kBase[] = "file:///bundle/";

// The statements of one document, by subject, each node as a text: <uri>,
// _:blank, or "literal" with its datatype or language.
struct Graph {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> statements;
  std::string error;
};

struct Reading {
  SerdEnv* env;
  Graph* graph;
};

std::string Text(const SerdNode* node) {
  return std::string(reinterpret_cast<const char*>(node->buf), node->n_bytes);
}

std::string UriText(const SerdEnv* env, const SerdNode* node) {
  SerdNode expanded = serd_env_expand_node(env, node);
  const std::string text =
      expanded.buf != nullptr ? "<" + Text(&expanded) + ">" : "<?" + Text(node);
  serd_node_free(&expanded);
  return text;
}

// A number by its value, so that 1.0 and 1.00 say the same; its datatype
// stays, for an integer and a decimal differ to a host.
std::string LiteralText(const SerdEnv* env, const SerdNode* node, const SerdNode* datatype,
                        const SerdNode* language) {
  std::string value = Text(node);
  std::string type;
  if (datatype != nullptr) type = UriText(env, datatype);
  const bool number = type == "<" + std::string(kXsd) + "integer>" ||
                      type == "<" + std::string(kXsd) + "decimal>" ||
                      type == "<" + std::string(kXsd) + "double>";
  if (number) {
    char shortest[40];
    std::snprintf(shortest, sizeof shortest, "%.17g", std::strtod(value.c_str(), nullptr));
    value = shortest;
  }
  std::string text = "\"" + value + "\"";
  if (!type.empty()) text += "^^" + type;
  if (language != nullptr) text += "@" + Text(language);
  return text;
}

std::string NodeText(const SerdEnv* env, const SerdNode* node, const SerdNode* datatype = nullptr,
                     const SerdNode* language = nullptr) {
  switch (node->type) {
    case SERD_URI:
    case SERD_CURIE:
      return UriText(env, node);
    case SERD_BLANK:
      return "_:" + Text(node);
    case SERD_LITERAL:
      return LiteralText(env, node, datatype, language);
    default:
      return "?";
  }
}

SerdStatus OnBase(void* handle, const SerdNode* uri) {
  return serd_env_set_base_uri(static_cast<Reading*>(handle)->env, uri);
}

SerdStatus OnPrefix(void* handle, const SerdNode* name, const SerdNode* uri) {
  return serd_env_set_prefix(static_cast<Reading*>(handle)->env, name, uri);
}

SerdStatus OnStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                       const SerdNode* language) {
  Reading* reading = static_cast<Reading*>(handle);
  reading->graph->statements[NodeText(reading->env, subject)].emplace_back(
      NodeText(reading->env, predicate), NodeText(reading->env, object, datatype, language));
  return SERD_SUCCESS;
}

Graph ReadTurtle(const std::string& text) {
  Graph graph;
  SerdNode base = serd_node_from_string(SERD_URI, reinterpret_cast<const uint8_t*>(kBase));
  Reading reading = {serd_env_new(&base), &graph};
  SerdReader* reader =
      serd_reader_new(SERD_TURTLE, &reading, nullptr, OnBase, OnPrefix, OnStatement, nullptr);
  serd_reader_set_strict(reader, true);
  const SerdStatus status =
      serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(text.c_str()));
  if (status != SERD_SUCCESS) graph.error = reinterpret_cast<const char*>(serd_strerror(status));
  serd_reader_free(reader);
  serd_env_free(reading.env);
  return graph;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Everything said of `node`, blank nodes within it spelled out, in one
// order whatever the document's.
std::string Describe(const Graph& graph, const std::string& node, int depth = 0) {
  if (node.rfind("_:", 0) != 0 && depth > 0) return node;
  const auto found = graph.statements.find(node);
  if (found == graph.statements.end()) return node.rfind("_:", 0) == 0 ? "[]" : node;
  std::vector<std::string> said;
  for (const auto& [predicate, object] : found->second) {
    said.push_back(predicate + " " + Describe(graph, object, depth + 1));
  }
  std::sort(said.begin(), said.end());
  std::string text = "[";
  for (const std::string& one : said) text += "\n" + std::string(2 * (depth + 1), ' ') + one;
  return text + "]";
}

// The subjects that are no blank nodes, each described.
std::map<std::string, std::string> Subjects(const Graph& graph) {
  std::map<std::string, std::string> described;
  for (const auto& entry : graph.statements) {
    if (entry.first.rfind("_:", 0) != 0) described[entry.first] = Describe(graph, entry.first);
  }
  return described;
}

// The plug-in's description split up: its ports by index, and the rest.
struct PluginDescription {
  std::string plugin;                        // what is said of it, its ports aside
  std::map<std::string, std::string> ports;  // lv2:index -> the port's description
};

PluginDescription DescribePlugin(const Graph& graph) {
  PluginDescription described;
  const auto found = graph.statements.find(kPluginUri);
  if (found == graph.statements.end()) return described;
  const std::string port_predicate = "<" + std::string(kLv2) + "port>";
  const std::string index_predicate = "<" + std::string(kLv2) + "index>";
  Graph without_ports;
  for (const auto& [predicate, object] : found->second) {
    if (predicate != port_predicate) {
      without_ports.statements[kPluginUri].emplace_back(predicate, object);
      continue;
    }
    std::string index = "none";
    const auto port = graph.statements.find(object);
    if (port != graph.statements.end()) {
      for (const auto& [said, value] : port->second) {
        if (said == index_predicate) index = value;
      }
    }
    described.ports[index] = Describe(graph, object, 0);
  }
  described.plugin = Describe(without_ports, kPluginUri);
  return described;
}

// Reports every difference between two plug-in descriptions.
void ExpectSameDescription(const Graph& expected, const Graph& actual) {
  ASSERT_EQ(expected.error, "");
  ASSERT_EQ(actual.error, "");
  EXPECT_EQ(Subjects(expected).size(), Subjects(actual).size());
  const PluginDescription want = DescribePlugin(expected);
  const PluginDescription got = DescribePlugin(actual);
  ASSERT_FALSE(want.ports.empty()) << "the saved description has no ports";
  EXPECT_EQ(want.plugin, got.plugin) << "the plug-in's own statements";
  for (const auto& [index, port] : want.ports) {
    const auto found = got.ports.find(index);
    if (found == got.ports.end()) {
      ADD_FAILURE() << "no port at index " << index;
      continue;
    }
    EXPECT_EQ(port, found->second) << "the port at index " << index;
  }
  EXPECT_EQ(want.ports.size(), got.ports.size()) << "ports";
}

bool SameDescription(const Graph& expected, const Graph& actual) {
  const PluginDescription want = DescribePlugin(expected);
  const PluginDescription got = DescribePlugin(actual);
  return expected.error.empty() && actual.error.empty() && want.plugin == got.plugin &&
         want.ports == got.ports && Subjects(expected).size() == Subjects(actual).size();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SavedDescriptionTest, TheGeneratedPlugInAndItsPortsSayWhatTheSavedOnesSay) {
  ExpectSameDescription(ReadTurtle(FileText(kSaved + "/levelhawk2.ttl")),
                        ReadTurtle(FileText(kBundle + "/levelhawk2.ttl")));
}

TEST(SavedDescriptionTest, TheGeneratedManifestNamesThePlugInsAsTheSavedOneDid) {
  const Graph saved = ReadTurtle(FileText(kSaved + "/manifest.ttl"));
  const Graph generated = ReadTurtle(FileText(kBundle + "/manifest.ttl"));
  ASSERT_EQ(saved.error, "");
  ASSERT_EQ(generated.error, "");
  ASSERT_EQ(Subjects(saved).size(), 3u);
  EXPECT_EQ(Subjects(saved), Subjects(generated));
}

// The comparison itself: blind to spelling, not to any statement.
TEST(SavedDescriptionTest, TheComparisonSeesEveryChangedStatementAndNoSpelling) {
  const std::string saved = FileText(kSaved + "/levelhawk2.ttl");
  const Graph original = ReadTurtle(saved);
  const struct {
    const char* what;
    std::string text;
    bool same;
  } cases[] = {
      {"numbers spelled otherwise", Replaced(saved, "lv2:maximum 100.0", "lv2:maximum 100.000"),
       true},
      {"spacing", Replaced(saved, "lv2:index 0 ;", "lv2:index\n          0;"), true},
      {"a port added",
       Replaced(saved, "lv2:port [",
                "lv2:port [ a lv2:InputPort, lv2:ControlPort ; lv2:index 8 ; "
                "lv2:symbol \"more\" ; lv2:name \"More\" ] , ["),
       false},
      {"a default moved", Replaced(saved, "lv2:default 0.01", "lv2:default 0.02"), false},
      {"a symbol renamed", Replaced(saved, "\"width_ms\"", "\"width\""), false},
      {"an index moved", Replaced(saved, "lv2:index 5 ;", "lv2:index 8 ;"), false},
      {"an integer default as a decimal", Replaced(saved, "lv2:default 0 ;", "lv2:default 0.0 ;"),
       false},
      {"a scale point relabelled", Replaced(saved, "\"avgabs\"", "\"average\""), false},
      {"a port property dropped",
       Replaced(saved, "lv2:portProperty lv2:integer, lv2:enumeration",
                "lv2:portProperty lv2:integer"),
       false},
      {"the class changed", Replaced(saved, "lv2:EnvelopePlugin", "lv2:GatePlugin"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameDescription(original, ReadTurtle(c.text)), c.same) << c.what;
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
