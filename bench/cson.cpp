// CSON-to-JSON throughput on a generated settings-like document of about
// 10 MB, beside QJsonDocument reading the equivalent JSON in the same run.
// Ends with one summary line: both rates in MB/s and their ratio.
#include <benchmark/benchmark.h>

#include "settings/CsonParser.h"
#include "settings/TollveraCSONBackend.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace
{

// The generator stops at the first section boundary after the CSON text reaches this size, so the
// CSON ends up slightly larger and the JSON differs in length by its quotes, commas and missing
// comments.
constexpr std::size_t kTargetBytes = 10'000'000;

// The same document twice: as a person writes CSON (comments, bare keys and
// words, no commas, the command shorthand) and as standard JSON.
struct Documents {
    std::string cson;
    std::string json;
};

// Appends every piece to both texts in the same call, so the CSON and the JSON grow in step and
// stay equivalent member by member.
class DocumentWriter
{
public:
    void raw(const std::string& cson, const std::string& json)
    {
        m_docs.cson += cson;
        m_docs.json += json;
    }
    void both(const std::string& text) { raw(text, text); }
    // Goes into the CSON only, because JSON has no comment syntax.
    void comment(const std::string& text) { m_docs.cson += text; }

    // A member; `first` leaves out the JSON comma.
    void key(const std::string& indent, const std::string& name, bool quoted, bool first)
    {
        // The CSON form never has a comma and may leave the name bare; the JSON name is always
        // quoted and needs a comma unless `first`. For example, key("  ", "section3", false,
        // false) adds "\n  section3: " to the CSON and ",\n  \"section3\": " to the JSON.
        raw("\n" + indent + (quoted ? "\"" + name + "\"" : name) + ": ",
            std::string(first ? "\n" : ",\n") + indent + "\"" + name + "\": ");
    }

    // Moves both texts out and leaves the writer empty, so call it once, after the closing brace.
    Documents take() { return std::move(m_docs); }
    // Counts CSON bytes only; the generation loop stops on this count.
    std::size_t size() const { return m_docs.cson.size(); }

private:
    Documents m_docs;
};

Documents generateDocuments()
{
    static const char* const kCommands[]
        = {"copy", "paste", "cut", "undo", "redo", "selectLine", "deleteLine"};
    static const char* const kColors[] = {"#1E1E1E", "#D4D4D4", "#264F78", "#569CD6", "#CE9178", "#6A9955"};

    DocumentWriter out;
    out.raw("# Generated settings for the reader benchmark\n{", "{");
    // The size is checked only before a section starts, so the document always closes cleanly.
    // Only section 0 passes `first`, which keeps a comma from appearing after the JSON's opening
    // brace.
    for (int section = 0; out.size() < kTargetBytes; ++section) {
        const std::string id = std::to_string(section);
        out.comment("\n  # Section " + id + ": editor, keys, colours, modes");
        out.key("  ", "section" + id, false, section == 0);
        out.both("{");

        out.key("    ", "editor", false, true);
        out.both("{");
        out.key("      ", "fontName", false, true);
        out.both("\"Menlo\"");
        out.key("      ", "fontSize", false, false);
        out.both(std::to_string(11 + section % 6));
        out.key("      ", "lineHeight", false, false);
        out.both("1.25");
        out.key("      ", "scrollSpeed", false, false);
        out.both("-3.5e-2");
        out.key("      ", "autoSaveOnFocusLoss", false, false);
        out.both(section % 2 ? "true" : "false");
        out.key("      ", "wordCharacters", false, false);
        out.raw("\"-./_\\t\\\"quoted\\\" \\u00e9\\\\path\"", "\"-./_\\t\\\"quoted\\\" \\u00e9\\\\path\"");
        out.key("      ", "theme", false, false);
        // A bare word in CSON becomes a quoted string in JSON.
        out.raw("solarized-dark", "\"solarized-dark\"");
        // A trailing line comment before the closing brace exists in the CSON only.
        out.raw("  // the rest comes from the defaults\n    }", "\n    }");

        out.key("    ", "keys", false, false);
        out.both("{");
        for (int k = 0; k < 12; ++k) {
            // The name holds '+', so the key is written quoted. For example, section 3 with k = 1
            // gives "cmd+shift+b3".
            const std::string chord = "cmd+shift+" + std::string(1, char('a' + k)) + id;
            out.key("      ", chord, true, k == 0);
            const std::string command = kCommands[(section + k) % 7];
            // k % 4 cycles through four value forms: a bare command word, the shorthand {name
            // args} read as an object whose "#" member holds the name, an array of shorthands, and
            // a shorthand with a boolean argument. For example, k = 1 gives {moveCursor offset:
            // -1}, read as {"#": "moveCursor", "offset": -1}.
            switch (k % 4) {
            case 0:
                out.raw(command, "\"" + command + "\"");
                break;
            case 1:
                out.raw("{moveCursor offset: -" + std::to_string(k) + "}",
                    "{\"#\": \"moveCursor\", \"offset\": -" + std::to_string(k) + "}");
                break;
            case 2:
                out.raw("[{selectFromMarker} {" + command + "} {deselect}]",
                    "[{\"#\": \"selectFromMarker\"}, {\"#\": \"" + command + "\"}, {\"#\": \"deselect\"}]");
                break;
            default:
                out.raw("{skipWord forward: false}", "{\"#\": \"skipWord\", \"forward\": false}");
                break;
            }
        }
        out.both("\n    }");

        out.comment("\n    /* colours of the\n       theme */");
        out.key("    ", "colors", false, false);
        out.both("{");
        for (int c = 0; c < 6; ++c) {
            out.key("      ", "color" + std::to_string(c), false, c == 0);
            out.both(std::string("\"") + kColors[(section + c) % 6] + "\"");
        }
        out.both("\n    }");

        out.key("    ", "lineComments", false, false);
        // CSON array items are separated by spaces alone; the JSON form needs commas.
        out.raw("[\"//\" \"#\" \"--\"]", "[\"//\", \"#\", \"--\"]");
        out.key("    ", "sizes", false, false);
        out.raw("[1, 2.5, -3e2, 4096, 0.001]", "[1, 2.5, -3e2, 4096, 0.001]");
        out.both("\n  }");
    }
    out.both("\n}\n");
    return out.take();
}

const Documents& documents()
{
    // Built on the first call and kept, so generation falls outside every timed loop and main's
    // check sees the same texts that are timed.
    static const Documents docs = generateDocuments();
    return docs;
}

void setThroughput(benchmark::State& state, std::size_t bytes)
{
    // Both figures count decimal megabytes of each benchmark's own input: CSON bytes for the two
    // CSON readers and JSON bytes for QJsonDocument. kIsRate divides the total by the elapsed
    // time, which gives MB/s.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MB"]
        = benchmark::Counter(double(state.iterations()) * double(bytes) / 1e6, benchmark::Counter::kIsRate);
    // Not a rate: the input size, so the console shows how many megabytes each run read.
    state.counters["input_MB"] = double(bytes) / 1e6;
}

void BM_CsonToJson(benchmark::State& state)
{
    const std::string& cson = documents().cson;
    for (auto _ : state) {
        // The reader takes over its source, as the bridge hands it one; the copy is part of the cost.
        std::string json = tollvera::CSONParser(cson).parseDocument();
        // Keeps the parse result observable so the parse is not optimised away.
        benchmark::DoNotOptimize(json.data());
    }
    setThroughput(state, cson.size());
}
BENCHMARK(BM_CsonToJson)->Unit(benchmark::kMillisecond);

void BM_QJsonDocumentParse(benchmark::State& state)
{
    const QByteArray json = QByteArray::fromStdString(documents().json);
    for (auto _ : state) {
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError)
            state.SkipWithError("equivalent JSON does not parse");
        // DoNotOptimize keeps the parsed document observable so the parse is not removed.
        benchmark::DoNotOptimize(document);
    }
    setThroughput(state, std::size_t(json.size()));
}
BENCHMARK(BM_QJsonDocumentParse)->Unit(benchmark::kMillisecond);

// The whole bridge for reference: CSON text to QVariant values.
void BM_BridgeParseCSON(benchmark::State& state)
{
    const QString cson = QString::fromStdString(documents().cson);
    for (auto _ : state) {
        auto value = TollveraCSONBackend::parseCSON(cson);
        if (!value)
            state.SkipWithError("bridge failed");
        benchmark::DoNotOptimize(value);
    }
    setThroughput(state, documents().cson.size());
}
BENCHMARK(BM_BridgeParseCSON)->Unit(benchmark::kMillisecond);

// Console output as usual, keeping each benchmark's MB/s for the summary: the
// mean of its repetitions when they were aggregated, else the mean of its runs.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Sums the MB rate of each plain iteration run per benchmark and keeps the "mean" aggregate
    // separately; runs with errors or without the counter are left out. The runs are then printed
    // as usual.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("MB");
            if (run.error_occurred || rate == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                m_sums[name] += rate->second.value;
                ++m_counts[name];
            } else if (run.aggregate_name == "mean") {
                m_means[name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prefers the mean aggregate; without one it averages the plain runs. For example, two
    // unaggregated runs at 120 and 130 MB/s give 125.
    std::optional<double> megabytesPerSecond(const std::string& name) const
    {
        if (const auto mean = m_means.find(name); mean != m_means.end())
            return mean->second;
        if (const auto count = m_counts.find(name); count != m_counts.end())
            return m_sums.at(name) / count->second;
        return std::nullopt;
    }

private:
    std::map<std::string, double> m_sums;
    std::map<std::string, int> m_counts;
    std::map<std::string, double> m_means;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Check once that both documents say the same thing before timing them.
    const Documents& docs = documents();
    // The CSON reader's output is parsed back into a QJsonDocument, so layout and member order do
    // not matter when it is compared with the JSON. isNull catches output that fails to parse,
    // which would otherwise compare equal to an unparsable JSON text.
    const auto fromCson
        = QJsonDocument::fromJson(QByteArray::fromStdString(tollvera::CSONParser(docs.cson).parseDocument()));
    const auto fromJson = QJsonDocument::fromJson(QByteArray::fromStdString(docs.json));
    if (fromCson.isNull() || fromCson != fromJson) {
        std::fprintf(stderr, "generated CSON and JSON documents differ\n");
        return 1;
    }

    SummaryReporter reporter;
    // Runs the benchmarks only after the check has passed, so the timings come from a reader whose
    // output is known to be right.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto cson = reporter.megabytesPerSecond("BM_CsonToJson");
    const auto json = reporter.megabytesPerSecond("BM_QJsonDocumentParse");
    // Prints only when both rates were recorded and the QJsonDocument rate is above zero, so the
    // division is defined. A ratio above 1 means the CSON reader moves more of its own bytes per
    // second than QJsonDocument does of its own.
    if (cson && json && *json > 0) {
        std::printf("summary: CSON->JSON %.1f MB/s (%.1f MB CSON) | QJsonDocument %.1f MB/s (%.1f MB JSON) | "
                    "ratio %.2f\n",
            *cson, double(docs.cson.size()) / 1e6, *json, double(docs.json.size()) / 1e6, *cson / *json);
    }
    return 0;
}
