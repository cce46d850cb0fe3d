// Highlighter throughput. For each row of kRows a source text of a few MB in
// that language is generated, and one benchmark runs the scanner over it
// into a sink that only counts writes (scan_MB/s). In the same benchmark a
// plain loop reads every UTF-16 unit of the same text once (read_MB/s, the
// memory-bound limit), the ratio of the two is read/scan, and the whole
// background pass with its colour spans (colorSpans) is timed too. Rates are
// in MB of the file's UTF-8 bytes per second.
// A third set times the colour pass of every scanner, as spans (colorSpans)
// and as the editor's background pass keeps it (colorRuns), on
// about 3 MiB of real source gathered from the system's files (kCorpora);
// a language the machine holds no real text of is generated, and the summary
// says which. The summary also prints a fingerprint of each pass's colour
// runs under a theme whose syntax colours all differ, so that a change to a
// scanner can be shown to leave its output alone: `--fingerprints` prints
// only those, without timing anything.
// A second benchmark times the editor's immediate pass on a 10 MB C++ file:
// the edited line widened by 16384 units before and 2048 after, to whole
// lines, clamped to that line. It runs on every keystroke.
//
// To add a scanner: write a generator and add one row to kRows.
#include "BenchSummary.h"
#include "highlighting/ColorSink.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/LanguageMode.h"
#include "settings/PreferencesStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace
{

// 4 × 1024 × 1024 = 4,194,304 UTF-16 units. Generators check the length only between blocks, so
// each text is at least this long and overshoots by less than one block.
constexpr qsizetype kTextUnits = 4 * 1024 * 1024;

// A small deterministic generator, so every run scans the same text.
class Random
{
public:
    // The seed is the whole state, so two generators with the same seed draw the same sequence.
    // Each generator passes its own constant, which keeps its text the same on every run.
    explicit Random(quint64 seed)
        : state(seed)
    {
    }
    quint32 next()
    {
        // Linear congruential step. quint64 arithmetic wraps modulo 2^64, so the overflow is
        // defined and is part of the recurrence.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps bits 33 to 63 of the state, 31 bits, so the result is below 2^31.
        return quint32(state >> 33);
    }
    // A value in [0, bound), taken by remainder; for example, below(4) yields 0 to 3. bound must
    // be above zero, because a remainder by zero is undefined.
    int below(int bound) { return int(next() % quint32(bound)); }
    // Takes the array by reference so that N is deduced from its type. pick(kWords) draws an index
    // below 16 and returns that entry by reference.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    quint64 state;
};

const char* const kWords[] = {"value", "count", "name", "index", "buffer", "result", "items", "path", "size",
    "state", "total", "flag", "node", "entry", "width", "offset"};

// How the seventh field of a generated block is filled.
enum class LastField { smallNumber, upperSecondWord };

// `header`, then blocks of `pattern` until the text holds `units` units. In
// a block, %1 and %2 are random words, %3 the first one capitalised, %4 the
// block's number, %5 a number below 1000, %6 a hexadecimal number and %7 a
// number from 1 to 100 or the second word in capitals.
QString repeatedBlocks(quint64 seed, QString header, qsizetype units, const QString& pattern, LastField last)
{
    // A fresh generator on each call, so the same seed, header and pattern give the same text
    // every time.
    Random random(seed);
    QString text = std::move(header);
    int n = 0;
    // Length is checked only before a block, so the text always ends on a whole block.
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // arg with three strings fills the three lowest markers, %1 to %3, at once. Each later
        // single-value arg fills the lowest marker still left, here %4, %5 and %6 in turn, leaving
        // %7 in `block`. For a = "value", %3 becomes "Value". The hexadecimal call has field width
        // 0 and base 16, so 255 prints as ff.
        const QString block = pattern.arg(a, b, a.left(1).toUpper() + a.mid(1))
                                  .arg(n++)
                                  .arg(random.below(1000))
                                  .arg(random.below(0xFFFF), 0, 16);
        // %7 depends on `last`. smallNumber gives 1 to 100. upperSecondWord gives b in capitals;
        // Java, Kotlin and C# use that form, where %7 ends a constant's name after MAX_.
        text += last == LastField::smallNumber ? block.arg(random.below(100) + 1) : block.arg(b.toUpper());
    }
    return text;
}

// %10 is a marker of its own, filled by the last arg after %1 to %9. It follows a minus sign, so x
// is always negative. %5.%6e-3 yields numbers such as 417.38e-3.
QString generateJson(qsizetype units)
{
    Random random(1);
    QString text = "[\n";
    int id = 0;
    while (text.size() < units) {
        text += QStringLiteral("  {\n    \"id\": %1,\n    \"%2\": \"%3 %4\",\n    \"score\": %5.%6e-3,\n"
                               "    \"active\": %7,\n    \"tags\": [\"%8\", \"%9\", null],\n"
                               "    \"nested\": {\"x\": -%10, \"y\": [1, 2, 3]}\n  },\n")
                    .arg(id++)
                    .arg(random.pick(kWords), random.pick(kWords), random.pick(kWords))
                    .arg(random.below(1000))
                    .arg(random.below(100))
                    .arg(random.below(2) ? "true" : "false")
                    .arg(random.pick(kWords), random.pick(kWords))
                    .arg(random.below(500));
    }
    // Every object ends in "},", so a final empty object without a comma keeps the array
    // well-formed JSON.
    return text + "  {}\n]\n";
}

QString generateCson(qsizetype units)
{
    Random random(2);
    QString text;
    while (text.size() < units) {
        text += QStringLiteral("# Section of %1 settings\n%1:\n  // %2 and %3\n  %2: %4\n  %3: '%5 text'\n"
                               "  \"quoted key\": \"%6\"\n  enabled: %7\n  ratio: 0.%8 * 2\n"
                               "  /* block %9 */\n  list: [%10, %11, \"%1\"]\n\n")
                    .arg(random.pick(kWords), random.pick(kWords), random.pick(kWords))
                    .arg(random.below(100))
                    .arg(random.pick(kWords), random.pick(kWords))
                    .arg(random.below(2) ? "true" : "no")
                    .arg(random.below(1000))
                    .arg(random.pick(kWords))
                    .arg(random.below(50))
                    .arg(random.below(50));
    }
    return text;
}

QString generateCpp(qsizetype units)
{
    Random random(3);
    QString text = "#include <vector>\n#include \"project/Header.h\"\n\nnamespace tollvera {\n\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // After %4, the markers fill in this order. %5 is a hexadecimal number below 0xFFFF. %6 is
        // a number below 100, which the pattern follows with '000 to form a digit-separated
        // literal. %7 is below 1000. The final two-string call sets %8 to the second word in
        // capitals and %9 to the word detail.
        text += QStringLiteral(
            "// Computes the %1 of a %2; see the notes below.\n"
            "template <typename T>\nclass %3Holder%4 : public Base<T> {\npublic:\n"
            "    explicit %3Holder%4(std::vector<T> %1s) : %1s_(std::move(%1s)) { }\n"
            "    /* The %2 is cached after the first call. */\n"
            "    std::size_t %1Of(const std::map<int, T>& %2) const\n    {\n"
            "        if (%2.empty() || %1s_.size() < 0x%5u)\n            return 0;\n"
            "        auto total = static_cast<double>(%2.size()) * 1.5e-3 + %6'000;\n"
            "        for (int i = 0; i < %7; ++i)\n            total += %1s_[i].%2() -> value;\n"
            "        const char* label = \"%1 \\\"%2\\\"\";\n"
            "        MAX_%8(label, 'x', R\"(raw %1)\");\n"
            "        return %9::compute<T>(total) >> 2;\n    }\n\nprivate:\n"
            "    std::vector<T> %1s_;\n};\n\n#define %8_LIMIT %7\n\n")
                    .arg(a, b, a.left(1).toUpper() + a.mid(1))
                    .arg(n++)
                    .arg(random.below(0xFFFF), 0, 16)
                    .arg(random.below(100))
                    .arg(random.below(1000))
                    .arg(b.toUpper(), "detail");
    }
    // Closes the namespace that the header line opens.
    return text + "} // namespace tollvera\n";
}

QString generatePlainText(qsizetype units)
{
    Random random(4);
    QString text;
    while (text.size() < units) {
        // Twelve words per line, each followed by a space. On about one line in four (below(4) ==
        // 0), a parenthesised link with a query is added before the newline.
        for (int i = 0; i < 12; ++i)
            text += QString::fromLatin1(random.pick(kWords)) + u' ';
        if (random.below(4) == 0)
            text += QStringLiteral("(see https://example.org/%1/%2?q=%3). ")
                        .arg(random.pick(kWords), random.pick(kWords))
                        .arg(random.below(100));
        text += u'\n';
    }
    return text;
}

// The typescript row uses this generator too, so both rows scan identical text through different
// modes.
QString generateJavaScript(qsizetype units)
{
    return repeatedBlocks(5, "'use strict';\nimport { Base } from './base.js';\n\n", units,
        QStringLiteral("// Loads the %1 of each %2.\n"
                       "export class %3Store%4 extends Base {\n  #count = 0;\n"
                       "  static defaults = { %1: %5, %2: '%1', enabled: true };\n\n"
                       "  constructor(%1, options = {}) {\n    super(options);\n    this.%1 = %1 ?? null;\n"
                       "    this.pattern = /^[a-z_$][\\w$]*\\/?$/gi;\n  }\n\n"
                       "  /* Returns the %2 for a key. */\n  async %2Of(key) {\n"
                       "    const value = await this.fetch(`/api/${key}/%1?limit=${%5}`);\n"
                       "    if (value === undefined || value.length > 0x%6) return NaN;\n"
                       "    const ratio = value.total / %7 * 1.5e-3;\n"
                       "    return value.items.map((x) => x.%1 + ratio).filter(Boolean);\n  }\n}\n\n"),
        LastField::smallNumber);
}

// Covers a decorator, a docstring over several lines, type annotations, an f-string, an rb'' raw
// byte string with backslashes, and the ** and // operators.
QString generatePython(qsizetype units)
{
    return repeatedBlocks(6, "import os\nfrom dataclasses import dataclass\n\n", units,
        QStringLiteral(
            "# Computes the %1 of each %2.\n@dataclass(frozen=True)\nclass %3Holder%4(Base):\n"
            "    \"\"\"Holds the %1 and its %2.\n\n    Values are cached after the first call.\n    "
            "\"\"\"\n\n"
            "    limit: int = %5\n\n"
            "    def %1_of(self, %2: dict[str, int]) -> float:\n"
            "        if not %2 or len(self.items) > 0x%6:\n            return None\n"
            "        total = sum(v * 1.5e-3 for v in %2.values())  # running total\n"
            "        label = f\"{self.name!r}: {total:.2f}\"\n"
            "        path = rb'\\d+\\\\%1'\n"
            "        return self.%2.get('%1', total) ** 2 // %7\n\n\n"),
        LastField::smallNumber);
}

// Includes a nested block comment, a #"…"# raw string, a triple-quoted string over lines and an
// #if block. %7 is placed before _000 to form a digit-separated literal.
QString generateSwift(qsizetype units)
{
    return repeatedBlocks(7, "import Foundation\n\n", units,
        QStringLiteral(
            "// Computes the %1 of each %2.\n@available(macOS 12, *)\n"
            "public final class %3Holder%4: Base, Equatable {\n"
            "    /* The %2 is cached. /* inner */ */\n    private var %1s: [Int] = []\n    let limit = %5\n\n"
            "    init(%1s: [Int]) {\n        self.%1s = %1s\n        super.init()\n    }\n\n"
            "    func %1Of(_ %2: [String: Int]) -> Double {\n"
            "        guard !%2.isEmpty, %1s.count < 0x%6 else { return 0 }\n"
            "        let total = Double(%2.count) * 1.5e-3 + %7_000\n"
            "        let label = \"\\(total) \\\"%1\\\"\"\n"
            "        let raw = #\"raw \\d+ \"%2\"\"#\n"
            "        let note = \"\"\"\n            %1 of %2\n            \"\"\"\n"
            "        for i in 0..<limit { print(i, label, raw, note) }\n"
            "        #if DEBUG\n        return total ?? .zero\n        #endif\n    }\n}\n\n"),
        LastField::smallNumber);
}

// Includes a lifetime ('a) alongside a char literal ('\n'), nested block comments, an r#"…"# raw
// string and macros such as format! and assert!.
QString generateRust(qsizetype units)
{
    return repeatedBlocks(8, "use std::collections::HashMap;\n\n", units,
        QStringLiteral(
            "/// Holds the %1 of each %2.\n#[derive(Debug, Clone)]\n"
            "pub struct %3Holder%4<'a, T> {\n    %1s: Vec<T>,\n    name: &'a str,\n}\n\n"
            "impl<'a, T: Clone> %3Holder%4<'a, T> {\n"
            "    /* The %2 is cached. /* inner */ */\n"
            "    pub fn %1_of(&self, %2: &HashMap<String, u32>) -> Option<f64> {\n"
            "        if %2.is_empty() || self.%1s.len() > 0x%6 {\n            return None;\n        }\n"
            "        let total = %2.len() as f64 * 1.5e-3 + %5_000.0;\n"
            "        let label = format!(\"{} \\\"%1\\\"\", total);\n"
            "        let raw = r#\"raw \\d+ \"%2\"\"#;\n"
            "        let c = '\\n';\n        assert!(total != 0.0, \"{}\", c);\n"
            "        println!(\"{label} {raw} {}\", self.name);\n"
            "        Some(total * MAX_%7 as f64)\n    }\n}\n\n"),
        LastField::smallNumber);
}

// upperSecondWord makes MAX_%7 a name such as MAX_COUNT. The block also holds a text block, a char
// literal with an escaped quote, and the >>> operator.
QString generateJava(qsizetype units)
{
    return repeatedBlocks(9, "package org.example;\n\nimport java.util.*;\n\n", units,
        QStringLiteral(
            "/** Holds the %1 of each %2. */\n@SuppressWarnings(\"unchecked\")\n"
            "public final class %3Holder%4<T extends Comparable<T>> extends Base implements Runnable {\n"
            "    private static final int MAX_%7 = %5;\n    private final List<T> %1s = new "
            "ArrayList<>();\n\n"
            "    @Override\n    public double %1Of(Map<String, Integer> %2) {\n"
            "        if (%2.isEmpty() || %1s.size() > 0x%6) {\n            return 0;\n        }\n"
            "        double total = %2.size() * 1.5e-3 + 1_000L; // running total\n"
            "        String label = \"%1 \\\"%2\\\"\" + total;\n"
            "        char c = '\\'';\n"
            "        String block = \"\"\"\n            %1 of %2\n            \"\"\";\n"
            "        System.out.println(label + c + block);\n"
            "        return total >>> 2 != 0 ? total : -1;\n    }\n}\n\n"),
        LastField::upperSecondWord);
}

// Includes a nested block comment, string templates with ${…} and $name, a raw triple-quoted
// string, and the ?. and ?: operators.
QString generateKotlin(qsizetype units)
{
    return repeatedBlocks(10, "package org.example\n\nimport kotlin.math.max\n\n", units,
        QStringLiteral("/* Holds the %1 of each %2. /* nested */ */\n@JvmInline\n"
                       "data class %3Holder%4(val %1s: List<Int>, val name: String?) : Base() {\n"
                       "    companion object {\n        const val MAX_%7 = %5\n    }\n\n"
                       "    fun Map<String, Int>.%1Of(%2: Int): Double {\n"
                       "        if (isEmpty() || %1s.size > 0x%6) return 0.0\n"
                       "        val total = size * 1.5e-3 + 1_000 // running total\n"
                       "        val label = \"${name?.length ?: 0} \\\"%1\\\" $total\"\n"
                       "        val c = '\\n'\n"
                       "        val raw = \"\"\"\n            %1 of %2\n            \"\"\"\n"
                       "        println(label + c + raw)\n"
                       "        return max(total, %2.toDouble())\n    }\n}\n\n"),
        LastField::upperSecondWord);
}

// %3 is the capitalised word, so the method name starts with a capital. The %s inside Sprintf
// stays as it is, because arg only replaces a % that is followed by digits.
QString generateGo(qsizetype units)
{
    return repeatedBlocks(11, "package main\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\n", units,
        QStringLiteral("// %3Holder%4 holds the %1 of each %2.\ntype %3Holder%4 struct {\n"
                       "\t%1s []int\n\tname string `json:\"%1\"`\n}\n\n"
                       "/* The %2 is cached after the first call. */\n"
                       "func (h *%3Holder%4) %3Of(%2 map[string]int) (float64, error) {\n"
                       "\tif len(%2) == 0 || len(h.%1s) > 0x%6 {\n\t\treturn 0, nil\n\t}\n"
                       "\ttotal := float64(len(%2))*1.5e-3 + %5_000\n"
                       "\tlabel := fmt.Sprintf(\"%s \\\"%1\\\"\", strings.ToUpper(h.name))\n"
                       "\tr := '\\n'\n\tch := make(chan int, 1)\n\tch <- len(label)\n"
                       "\tgo func(x int) { fmt.Println(x, r, <-ch) }(%7)\n"
                       "\treturn total, nil\n}\n\n"),
        LastField::smallNumber);
}

// The header opens namespace Example with a brace, and the appended "}\n" closes it after the last
// block. Each block brings a verbatim @"" string with doubled quotes, an interpolated $"" string
// and #region lines.
QString generateCSharp(qsizetype units)
{
    return repeatedBlocks(12, "using System;\nusing System.Collections.Generic;\n\nnamespace Example\n{\n",
               units,
               QStringLiteral(
                   "    /// <summary>Holds the %1 of each %2.</summary>\n    [Serializable]\n"
                   "    public sealed class %3Holder%4<T> : Base where T : IComparable<T>\n    {\n"
                   "        private const int MAX_%7 = %5;\n"
                   "        private readonly List<T> %1s = new List<T>();\n\n"
                   "#region Queries\n"
                   "        public double %3Of(Dictionary<string, int> %2)\n        {\n"
                   "            if (%2.Count == 0 || %1s.Count > 0x%6) return 0;\n"
                   "            var total = %2.Count * 1.5e-3 + 1_000d; // running total\n"
                   "            var label = $\"{total} \\\"%1\\\"\";\n"
                   "            var path = @\"C:\\%1\\\"\"%2\"\"\";\n"
                   "            char c = '\\'';\n"
                   "            Console.WriteLine(label + path + c);\n"
                   "            return total >= 0 ? total : -1;\n        }\n#endregion\n    }\n\n"),
               LastField::upperSecondWord)
        + "}\n";
}

// Opens with a POD section that ends in =cut; each block ends with 1;. %opts stays literal because
// no digit follows the %. @%2s becomes, for b = "count", @counts.
QString generatePerl(qsizetype units)
{
    return repeatedBlocks(11,
        "#!/usr/bin/perl\nuse strict;\nuse warnings;\n\n=head1 NAME\n\nGenerated - a module.\n\n=cut\n\n",
        units,
        QStringLiteral("package %3::Holder%4;\n\n# Computes the %1 of each %2.\n"
                       "sub %1_of {\n    my ($self, %opts) = @_;\n    my @%2s = @{ $self->{%2s} || [] };\n"
                       "    return undef unless defined $opts{limit} && $#%2s >= %5;\n"
                       "    my $total = 0x%6 + 1.5e-3 * scalar(@%2s);\n"
                       "    for my $item (@%2s) {\n        next if $item =~ /^\\s*#|[%1]\\d+$/i;\n"
                       "        $total += $item->value(%7) / 2 ** 3;\n    }\n"
                       "    my $label = \"%1 $self->{name}: \\\"$total\\\"\";\n"
                       "    print STDERR '%2 done', \"\\n\" if $ENV{DEBUG};\n"
                       "    return $self->%2(%1 => $total, tag => `date`);\n}\n\n1;\n\n"),
        LastField::smallNumber);
}

QString generateShell(qsizetype units)
{
    Random random(12);
    QString text = "#!/bin/sh\nset -eu\n\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // Unlike repeatedBlocks, %3 is the whole first word in capitals, used in %3_PATH. Then %4
        // is the block number, %5 is below 1000, %6 is below 100 and %7 is 1 to 100. The printf
        // format '%s: %d' passes through untouched.
        text += QStringLiteral(
            "# Builds the %1 of each %2.\n%1_%4() {\n    local %2=\"${1:-default}\" count=%5\n"
            "    if [ -z \"$%2\" ] || [ \"$count\" -gt %6 ]; then\n        echo 'no %2' >&2\n"
            "        return 1\n    fi\n"
            "    for item in $(ls \"${HOME}/%1\" | grep -v '^#'); do\n"
            "        total=$((total + ${#item} * 2)) # running total\n"
            "        printf '%s: %d\\n' \"$item\" \"$total\" 2>&1 | tee -a /tmp/%2.log\n    done\n"
            "    export %3_PATH=\"$PWD/%1:$PATH\"\n    [ $? -eq 0 ] && echo \"done %1 $#\" || exit %7\n}\n\n")
                    .arg(a, b, a.toUpper())
                    .arg(n++)
                    .arg(random.below(1000))
                    .arg(random.below(100))
                    .arg(random.below(100) + 1);
    }
    return text;
}

QString generateHtml(qsizetype units)
{
    Random random(13);
    QString text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
                   "  <title>Generated</title>\n</head>\n<body>\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // The pattern has no %3. After .arg(a, b) fills %1 and %2, .arg(n++) takes the lowest
        // marker left, %4. Then %5 gets a number below 1000 and %6 one below 100.
        text += QStringLiteral(
            "  <!-- Section %4: the %1 of each %2 -->\n"
            "  <section id=\"%1-%4\" class=\"card %2\" data-count='%5'>\n"
            "    <h2 class=\"title\">The %1 &amp; the %2 &#8212; part %4</h2>\n"
            "    <p>Each %2 keeps its %1 &lt;cached&gt; after the first call.<br/>\n"
            "      <a href=\"/docs/%1.html?x=%5&amp;y=%6\" target=_blank>Read more</a>\n    </p>\n"
            "    <svg:rect xml:lang=\"en\" width=\"%6\" height=\"%5\" />\n"
            "    <input type=\"checkbox\" checked disabled>\n  </section>\n")
                    .arg(a, b)
                    .arg(n++)
                    .arg(random.below(1000))
                    .arg(random.below(100));
    }
    // Closes the body and html elements that the header opens.
    return text + "</body>\n</html>\n";
}

QString generateCss(qsizetype units)
{
    Random random(14);
    QString text = "@charset \"utf-8\";\n@import url(\"base.css\");\n\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // %5 is a number below 0xFFFFFF, printed in base 16 with width 6 and padded with '0'. So
        // #%5 is always six digits; 255 gives 0000ff. The % in calc(100% - …) stays literal
        // because a space follows it.
        text += QStringLiteral(
            "/* The %1 of each %2. */\n.%1-%4, #%2-%4 > a:hover, ul li::before {\n"
            "  color: #%5;\n  --%1-gap: %6px;\n  margin: 0 auto -%6px .5em;\n"
            "  width: calc(100% - %7rem);\n  font-family: \"Helvetica Neue\", sans-serif !important;\n"
            "  background: url('img/%2.png') no-repeat rgba(0, 0, 0, 0.%6);\n}\n\n"
            "@media screen and (max-width: %7px) {\n  .%1-%4 { display: none; }\n}\n\n")
                    .arg(a, b)
                    .arg(n++)
                    .arg(random.below(0xFFFFFF), 6, 16, QLatin1Char('0'))
                    .arg(random.below(100))
                    .arg(random.below(1000) + 1);
    }
    return text;
}

QString generateMarkdown(qsizetype units)
{
    Random random(20);
    QString text = "# Notes\n\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // Markers fill by number, not by call order. .arg(n++) takes %1, .arg(a, b) takes %2 and
        // %3, and the last call fills %4 with 1 to 100. %4 also starts an ordered-list line. The #
        // line inside the fenced block is code.
        text += QStringLiteral(
            "## Section %1: the %2\n\n"
            "The **%2** holds a `%3` value; see [the %3 guide](https://example.org/%2/%3) and _notes_.\n"
            "Each %3 keeps its own snake_case name, with *one* exception.\n\n"
            "- first %2 item\n- second item with `code * here`\n  * nested %3\n%4. ordered step\n\n"
            "> A quoted remark about the %2.\n\n"
            "```cpp\nint %3 = compute(%4);\n# not a heading\n```\n\n"
            "    indented code line %4\n\n---\n\n")
                    .arg(n++)
                    .arg(a, b)
                    .arg(random.below(100) + 1);
    }
    return text;
}

QString generateSql(qsizetype units)
{
    Random random(21);
    QString text = "-- Generated schema and queries\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // %3 is the block number, so each CREATE TABLE gets a new name such as value_12. %4 (1 to
        // 200) is both a VARCHAR length and a score bound, and %5 (below 50) is the limit. 'it''s
        // %2' doubles its quote.
        text += QStringLiteral("CREATE TABLE %1_%3 (\n  id INTEGER PRIMARY KEY,\n  %2 VARCHAR(%4) NOT NULL,\n"
                               "  \"%1 label\" TEXT DEFAULT 'it''s %2',\n  score DECIMAL(10, 2)\n);\n\n"
                               "/* Totals of %2 per %1. */\n"
                               "select t.%2, count(*) as total, sum(t.score) * 1.5e-3 from %1_%3 t\n"
                               "  left join `other` o on o.id = t.id -- match by id\n"
                               "  where t.%2 <> 'none' and t.score >= %4 or t.%2 || 'x' != ''\n"
                               "  group by t.%2 having COUNT(*) > 2 order by total desc limit %5;\n\n")
                    .arg(a, b)
                    .arg(n++)
                    .arg(random.below(200) + 1)
                    .arg(random.below(50));
    }
    return text;
}

QString generateYaml(qsizetype units)
{
    Random random(22);
    QString text = "---\n# Generated configuration\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // %4 is either yes or Off. The anchor &%1_%3 and the alias *%1_%3 are built from the same
        // markers, so each alias names the anchor two lines above it.
        text += QStringLiteral(
            "%1-%3:\n  name: \"%2 \\\"%1\\\"\"\n  enabled: %4\n  ratio: %5.25\n"
            "  base: &%1_%3\n    host: %2.example.org\n    url: https://example.org/%1 # where\n"
            "  copy: *%1_%3\n  tagged: !!str %5\n  items: [%2, '%1', null, -%5]\n"
            "  notes: |\n    Free text about the %2 #%3\n    spanning two lines\n"
            "  - step: %1\n  - step: %2\n\n")
                    .arg(a, b)
                    .arg(n++)
                    .arg(random.below(2) ? "yes" : "Off")
                    .arg(random.below(1000));
    }
    return text;
}

QString generateToml(qsizetype units)
{
    Random random(23);
    QString text = "# Generated settings\ntitle = \"Generated\"\n\n";
    int n = 0;
    while (text.size() < units) {
        const QString a = random.pick(kWords);
        const QString b = random.pick(kWords);
        // %6 is 10 to 59, so 07:32:%6 always has a two-digit second. %5 (below 1000) is both a
        // count and the digits of -0.%5e2. Each block adds a [table], an [[array]] entry and a
        // multi-line basic string.
        text += QStringLiteral("[%1.%2_%3]\nname = \"%2 \\\"%1\\\"\"\npath = 'C:\\%1\\%2'\nenabled = %4\n"
                               "count = %5 # items\nratio = -0.%5e2\nsite.host = \"%1.example.org\"\n"
                               "created = 1979-05-27T07:32:00Z\nlocal   = 07:32:%6\n"
                               "tags = [\"%1\", \"%2\", { inner = %5 }]\n"
                               "text = \"\"\"\nFree text about the %2\nover two lines\"\"\"\n\n"
                               "[[%1.entries]]\nid = %3\n\n")
                    .arg(a, b)
                    .arg(n++)
                    .arg(random.below(2) ? "true" : "false")
                    .arg(random.below(1000))
                    .arg(random.below(50) + 10);
    }
    return text;
}

struct Row {
    const char* name; // benchmark label
    const char* modeFile; // bundled mode whose lists are used
    const char* languageId; // the id dispatched on
    // Returns a text of at least `units` UTF-16 units, the same text on every call with the same
    // argument.
    QString (*generate)(qsizetype units);
};

// One row per scanner; the last rows cover plain text and the mode-driven
// colouring (C++ lists under an id that has no scanner).
const Row kRows[] = {
    {"json", "json", "json", generateJson},
    {"cson", "cson", "cson", generateCson},
    {"cpp", "cpp", "cpp", generateCpp},
    {"javascript", "javascript", "javascript", generateJavaScript},
    {"typescript", "typescript", "typescript", generateJavaScript},
    {"python", "python", "python", generatePython},
    {"swift", "swift", "swift", generateSwift},
    {"rust", "rust", "rust", generateRust},
    {"java", "java", "java", generateJava},
    {"kotlin", "kotlin", "kotlin", generateKotlin},
    {"go", "go", "go", generateGo},
    {"csharp", "csharp", "csharp", generateCSharp},
    {"perl", "perl", "perl", generatePerl},
    {"shell", "shell", "shell", generateShell},
    {"html", "html", "html", generateHtml},
    {"css", "css", "css", generateCss},
    {"markdown", "markdown", "markdown", generateMarkdown},
    {"sql", "sql", "sql", generateSql},
    {"yaml", "yaml", "yaml", generateYaml},
    {"toml", "toml", "toml", generateToml},
    {"text", nullptr, "text", generatePlainText},
    {"mode-driven", "cpp", "c-like", generateCpp},
};

LanguageMode modeFor(const Row& row)
{
    // Plain text is the fallback. When modeFile is null, or the bundled file does not load or
    // parse, the row still runs, just without that mode's lists.
    LanguageMode mode = LanguageMode::plainText();
    if (row.modeFile) {
        const auto value = PreferencesStore::loadBundledCSON(QString::fromLatin1(row.modeFile), "Languages");
        if (value) {
            if (const auto loaded = LanguageMode::initFromDictionary(value->toMap()))
                mode = *loaded;
        }
    }
    // The id is always replaced with languageId after loading. So the mode-driven row gets the C++
    // mode's lists but is dispatched on the id c-like.
    mode.id = QString::fromLatin1(row.languageId);
    return mode;
}

const QString& textFor(const Row& row)
{
    // Keyed by the row's address, so each kRows entry is generated once per process, even though
    // the benchmark function may be called several times. std::map never moves its nodes, so the
    // returned reference stays valid as entries are added.
    static std::map<const Row*, QString> texts;
    auto found = texts.find(&row);
    if (found == texts.end())
        found = texts.emplace(&row, row.generate(kTextUnits)).first;
    return found->second;
}

// Stands in for the editor's text storage: takes the writes and drops them.
class CountingSink final : public ColorSink
{
public:
    // Each write only bumps the counter; the range and colour are dropped.
    void setForegroundColor(TextRange, const QColor&) override { ++writes; }
    void setLinkUnderline(TextRange, bool) override { ++writes; }
    qsizetype writes = 0;
};

// Times `pass` over a few runs; the best rate in bytes per second.
template <typename Pass> double bestRate(double bytes, int runs, Pass&& pass)
{
    // With zero runs the result stays 0. Each run's rate is bytes over that run's own seconds, and
    // only the highest is kept, so one slow run leaves the result alone. For example, 10,000,000
    // bytes in 0.02 s is 5e8, 500 MB/s.
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::max(best, bytes / elapsed.count());
    }
    return best;
}

void scanBenchmark(benchmark::State& state, const Row& row)
{
    const QString& text = textFor(row);
    // Rates are counted per byte of the UTF-8 encoding. Every generated text is ASCII, so this
    // equals its UTF-16 unit count.
    const double bytes = double(text.toUtf8().size());
    const LexicalHighlighter highlighter(EditorTheme::defaultTheme(), modeFor(row));
    CountingSink sink;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (row.languageId == QLatin1String("text"))
            highlighter.highlight(text, sink);
        else
            highlighter.runLanguageScanner(text, sink);
        // Only the pass itself is timed, summed over all iterations. The scan rate is therefore
        // the mean over iterations, while the read and colorSpans rates are best-of figures.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(sink.writes);
    const double scanRate = bytes * double(state.iterations()) / seconds;
    // Best of 20 runs. The sum keeps the loop from being removed, and each UTF-16 unit is read
    // once.
    const double readRate = bestRate(bytes, 20, [&] {
        std::uint64_t sum = 0;
        for (const QChar unit : text)
            sum += unit.unicode();
        benchmark::DoNotOptimize(sum);
    });
    // The whole background pass: the scan plus collecting its colour runs.
    const double passRate
        = bestRate(bytes, 3, [&] { benchmark::DoNotOptimize(highlighter.colorSpans(text)); });
    state.counters["MB"] = bytes / 1e6;
    state.counters["scan_MB/s"] = scanRate / 1e6;
    state.counters["read_MB/s"] = readRate / 1e6;
    // Above 1 when scanning is slower than reading. For example, read 3000 MB/s against scan 300
    // MB/s gives 10.
    state.counters["read/scan"] = readRate / scanRate;
    state.counters["colorSpans_MB/s"] = passRate / 1e6;
}

void immediatePassBenchmark(benchmark::State& state, const Row& row)
{
    // 10,000,000 units, not 10 MiB. The text is generated afresh here rather than taken from
    // textFor's cache.
    const QString text = row.generate(10 * 1000 * 1000);
    const LexicalHighlighter highlighter(EditorTheme::defaultTheme(), modeFor(row));
    // The edited line: one in the middle of the file.
    const qsizetype middle = text.size() / 2;
    // Start of the line that holds the middle unit. With no newline before it, lastIndexOf gives
    // -1, so the start is 0.
    const qsizetype lineStart = text.lastIndexOf(u'\n', middle) + 1;
    // The newline that ends that line. If the middle unit is itself a newline, the line ends
    // there.
    const qsizetype lineEnd = text.indexOf(u'\n', middle);
    // 16384 units before the line, but not below 0.
    qsizetype windowStart = std::max<qsizetype>(0, lineStart - 16384);
    // Moved back to the start of the line that contains it. For example, a line start of 5,000,100
    // gives 4,983,716, then the start of the line around that unit.
    windowStart = text.lastIndexOf(u'\n', windowStart) + 1;
    // 2048 units past the line's end, but not past the text.
    qsizetype windowEnd = std::min(text.size(), lineEnd + 2048);
    // Forward to the next newline, which stays outside the window.
    windowEnd = text.indexOf(u'\n', windowEnd);
    // With no newline after that point, the window runs to the end of the text.
    if (windowEnd < 0)
        windowEnd = text.size();
    // The edited line, with its newline left out.
    const TextRange clamp {lineStart, lineEnd - lineStart};
    const TextRange window {windowStart, windowEnd - windowStart};
    CountingSink sink;
    // All iterations write into one sink; only its count is used afterwards.
    for (auto _ : state)
        highlighter.highlight(text, sink, clamp, window);
    benchmark::DoNotOptimize(sink.writes);
    // Reports the window's actual length. It is about 18,432 units plus the edited line when the
    // line lies far from both ends, and more by the partial lines added on each side.
    state.counters["window_units"] = double(window.length);
}

// About 3 MiB of one language: the files below `root` whose names end in one
// of `suffixes`, in path order, read until the text is that long (round the
// list again when the system holds less). No root, or no such file, means
// the text is generated by `generate`.
struct Corpus {
    const char* name; // benchmark label
    const char* modeFile;
    const char* languageId;
    const char* root; // null: generated
    // An empty suffix matches file names with no dot; see hasSuffix.
    QStringList suffixes;
    // Used when root is null or nothing readable is found under it.
    QString (*generate)(qsizetype units);
};

// 3 × 1024 × 1024 = 3,145,728. This is a byte count when reading files, but a count of UTF-16
// units when passed to a generator.
constexpr qsizetype kCorpusBytes = 3 * 1024 * 1024;

// The roots are fixed paths. A root that is missing yields no files, and the corpus falls back to
// its generator with files 0.
const Corpus kCorpora[] = {
    {"cpp", "cpp", "cpp", "/usr/include/c++/12", {"", ".h", ".tcc"}, generateCpp},
    {"javascript", "javascript", "javascript", "/usr/lib/node_modules/npm", {".js"}, generateJavaScript},
    // No TypeScript on the system: the JavaScript files, which are valid
    // TypeScript, through the TypeScript mode.
    {"typescript", "typescript", "typescript", "/usr/lib/node_modules/npm", {".js"}, generateJavaScript},
    {"python", "python", "python", "/usr/lib/python3.11", {".py"}, generatePython},
    {"perl", "perl", "perl", "/usr/share/perl/5.36.0", {".pm", ".pl"}, generatePerl},
    {"html", "html", "html", "/usr/share/doc", {".html"}, generateHtml},
    {"markdown", "markdown", "markdown", "/usr/share/doc", {".md"}, generateMarkdown},
    {"json", "json", "json", "/usr/lib/node_modules/npm", {".json"}, generateJson},
    {"yaml", "yaml", "yaml", "/usr/lib/google-cloud-sdk/lib/googlecloudsdk", {".yaml"}, generateYaml},
    {"sql", "sql", "sql", "/usr/share/postgresql", {".sql"}, generateSql},
    {"css", "css", "css", "/usr/share", {".css"}, generateCss},
    {"shell", "shell", "shell", "/usr/lib/perf-core", {".sh"}, generateShell},
    {"go", "go", "go", nullptr, {}, generateGo},
    {"csharp", "csharp", "csharp", nullptr, {}, generateCSharp},
    {"swift", "swift", "swift", nullptr, {}, generateSwift},
    {"rust", "rust", "rust", nullptr, {}, generateRust},
    {"java", "java", "java", nullptr, {}, generateJava},
    {"kotlin", "kotlin", "kotlin", nullptr, {}, generateKotlin},
    {"cson", "cson", "cson", nullptr, {}, generateCson},
    {"toml", "toml", "toml", nullptr, {}, generateToml},
    {"text", nullptr, "text", "/usr/share/doc", {".txt"}, generatePlainText},
};

struct CorpusText {
    QString text;
    // UTF-8 size of `text`, measured after decoding. Every MB/s figure of this corpus is based on
    // it.
    double bytes = 0;
    // Counts distinct files, at most the number found, even when the list is read more than once.
    int files = 0; // 0: generated
};

bool hasSuffix(const QString& path, const QStringList& suffixes)
{
    // Only the last path component is tested, so dots in directory names such as c++ or 5.36.0 do
    // not count. For example, /usr/include/c++/12/vector matches "" and …/bits/stl_vector.h
    // matches ".h".
    const QString name = path.section(u'/', -1);
    for (const QString& suffix : suffixes) {
        // "" stands for names without any dot, as the C++ library headers.
        if (suffix.isEmpty() ? !name.contains(u'.') : name.endsWith(suffix))
            return true;
    }
    return false;
}

const CorpusText& corpusText(const Corpus& corpus)
{
    // Cached by address, so the files are read once per process. printFingerprints and the summary
    // see the same text as the benchmark.
    static std::map<const Corpus*, CorpusText> texts;
    auto found = texts.find(&corpus);
    if (found != texts.end())
        return found->second;
    CorpusText result;
    if (corpus.root) {
        QStringList paths;
        // No name filter here: every regular file below root is listed, and hasSuffix does the
        // choosing.
        QDirIterator files(QString::fromLatin1(corpus.root), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Symbolic links are left out; only entries that are files in their own right are
            // read.
            if (hasSuffix(path, corpus.suffixes) && !QFileInfo(path).isSymLink())
                paths.append(path);
        }
        // Sorted, so the same files are read in the same order on every run.
        paths.sort();
        QByteArray bytes;
        // Reads whole files until at least 3 MiB are gathered, so the total may pass it by up to
        // one file. If all files together hold less, the index wraps and files are read again. For
        // example, 40 files of 50 KiB give 2000 KiB, and the loop stops 22 files into the second
        // round.
        for (qsizetype i = 0; !paths.isEmpty() && bytes.size() < kCorpusBytes; ++i) {
            QFile file(paths[i % paths.size()]);
            // A file that cannot be opened adds nothing. Each file that is read gets a newline
            // after it, so its last line does not join the next file's first line.
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll() + '\n';
            // min keeps the count at the list size once the index wraps; in the example, 62 reads
            // of 40 files give 40.
            result.files = int(std::min<qsizetype>(i + 1, paths.size()));
        }
        // fromUtf8 decodes the bytes as they are; they are not cut back to 3 MiB.
        result.text = QString::fromUtf8(bytes);
    }
    // Empty when root is null or holds no matching file, or when every match is empty or
    // unreadable. The generator then supplies the text, and files goes back to 0, which the
    // summary shows as generated.
    if (result.text.isEmpty()) {
        result.text = corpus.generate(kCorpusBytes);
        result.files = 0;
    }
    result.bytes = double(result.text.toUtf8().size());
    // The map never moves its nodes, so the reference stays valid after later corpora are added.
    return texts.emplace(&corpus, std::move(result)).first->second;
}

// A theme whose sixteen syntax colours, link and foreground all differ, so
// that a fingerprint tells every colour class apart.
EditorTheme fingerprintTheme()
{
    EditorTheme theme;
    QColor* const colors[] = {&theme.foreground, &theme.link, &theme.keyword, &theme.string, &theme.comment,
        &theme.number, &theme.identifier, &theme.typeName, &theme.className, &theme.functionName,
        &theme.methodName, &theme.propertyName, &theme.macro, &theme.preprocessor, &theme.constant,
        &theme.decorator, &theme.operatorColor, &theme.punctuation};
    int n = 0;
    for (QColor* color : colors) {
        // n runs from 1 to 18. Red (13n) goes from 13 to 234, green (255 − 7n) from 248 to 129 and
        // blue (3n) from 3 to 54, all within 0 to 255. Red alone differs for each n, so no two
        // classes share a colour; the 18th, punctuation, is (234, 129, 54).
        ++n;
        *color = QColor(n * 13, 255 - n * 7, n * 3);
    }
    return theme;
}

LanguageMode modeFor(const Corpus& corpus)
{
    // Goes through a temporary Row, so a corpus and a row with the same mode file and id get the
    // same mode. generate is carried along but not used by modeFor.
    return modeFor(Row {corpus.name, corpus.modeFile, corpus.languageId, corpus.generate});
}

// FNV-1a over every run's location, length and colour.
quint64 fingerprint(const QList<ColorSpan>& spans)
{
    // The 64-bit FNV-1a offset basis; an empty span list returns it unchanged.
    quint64 hash = 14695981039346656037ULL;
    const auto mix = [&hash](quint64 value) {
        // Feeds all eight bytes of the value, lowest first, whatever its real width. A 32-bit
        // rgba() colour therefore adds four zero bytes.
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            // The 64-bit FNV prime, applied after each byte is XORed in, which is the FNV-1a
            // order.
            hash *= 1099511628211ULL;
        }
    };
    // Spans are hashed in list order. A moved boundary, a changed length, a changed colour or a
    // different order each change the result.
    for (const ColorSpan& span : spans) {
        mix(quint64(span.range.location));
        mix(quint64(span.range.length));
        mix(span.color.rgba());
    }
    return hash;
}

// One row of the printed summary, written by corpusBenchmark and read by printCorpusSummary. runs
// is the number of spans from the last colorSpans pass.
struct CorpusFigures {
    double rate = 0; // MB/s, median pass
    double processorRate = 0; // MB/s, median pass in processor time
    double scanRate = 0; // MB/s, the scanner alone
    double editorPassRate = 0; // MB/s, median colorRuns pass (what the editor's background pass runs)
    quint64 fingerprint = 0;
    qsizetype runs = 0;
};
// Built on first use and keyed by corpus name, so a later call of the same benchmark replaces its
// figures.
std::map<std::string, CorpusFigures>& corpusFigures()
{
    static std::map<std::string, CorpusFigures> figures;
    return figures;
}

// Processor time of the calling thread, in seconds.
double threadSeconds()
{
    timespec now {};
    // CLOCK_THREAD_CPUTIME_ID counts only processor time used by this thread, so time spent
    // waiting for a processor adds nothing.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}


void corpusBenchmark(benchmark::State& state, const Corpus& corpus)
{
    const CorpusText& source = corpusText(corpus);
    // fingerprintTheme is used so the fingerprint tells every colour class apart.
    // printFingerprints uses the same theme and mode, so both print the same fingerprint for the
    // same text.
    const LexicalHighlighter highlighter(fingerprintTheme(), modeFor(corpus));
    std::vector<double> wallSeconds;
    std::vector<double> processorSeconds;
    // Holds only the spans of the last iteration; they feed the fingerprint and the runs count.
    QList<ColorSpan> spans;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Both clocks bracket the same single colorSpans call, giving one sample of each per
        // iteration.
        const double startProcessor = threadSeconds();
        spans = highlighter.colorSpans(source.text);
        processorSeconds.push_back(threadSeconds() - startProcessor);
        wallSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Median passes: the machine this runs on may be shared, and a pass that
    // lost its processor says nothing about the scanner. The processor time
    // leaves out the waits for a processor.
    const double rate = source.bytes / median(wallSeconds) / 1e6;
    const double processorRate = source.bytes / median(processorSeconds) / 1e6;
    // The scanner alone, writing into a sink that only counts.
    CountingSink sink;
    // Best of 5 on wall-clock time, outside the benchmark loop, so it is not part of the reported
    // iteration time.
    const double scanRate = bestRate(source.bytes, 5, [&] { highlighter.runLanguageScanner(source.text, sink); });
    // The editor's background pass keeps encoded runs rather than spans.
    std::vector<double> editorPassSeconds;
    // Five more passes, timed outside the benchmark loop. The colorRuns result is kept alive only
    // through DoNotOptimize.
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(highlighter.colorRuns(source.text));
        editorPassSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double editorPassRate = source.bytes / median(editorPassSeconds) / 1e6;
    state.counters["MB"] = source.bytes / 1e6;
    // 0 marks a generated text.
    state.counters["files"] = source.files;
    state.counters["colorSpans_MB/s"] = rate;
    state.counters["colorSpans_cpu_MB/s"] = processorRate;
    state.counters["scan_MB/s"] = scanRate / 1e6;
    state.counters["colorRuns_MB/s"] = editorPassRate;
    // Google Benchmark may call this function more than once while it settles the iteration count.
    // Each call overwrites the entry, so the summary shows the last call's figures.
    corpusFigures()[corpus.name]
        = {rate, processorRate, scanRate / 1e6, editorPassRate, fingerprint(spans), spans.size()};
}

void printFingerprints()
{
    for (const Corpus& corpus : kCorpora) {
        // Same text, theme and mode as corpusBenchmark, so these fingerprints can be compared with
        // the summary's. Nothing is timed.
        const CorpusText& source = corpusText(corpus);
        const LexicalHighlighter highlighter(fingerprintTheme(), modeFor(corpus));
        const QList<ColorSpan> spans = highlighter.colorSpans(source.text);
        // The hash is printed as sixteen zero-padded hex digits. A scanner change that keeps every
        // run the same leaves this field unchanged.
        std::printf("%-11s %9.0f bytes %4d files  %8lld runs  %016llx\n", corpus.name, source.bytes,
            source.files, static_cast<long long>(spans.size()),
            static_cast<unsigned long long>(fingerprint(spans)));
    }
}

void printCorpusSummary()
{
    std::printf("\nBackground pass (colorSpans) on about 3 MiB per language; files 0 = generated text.\n"
                "MB/s of the median pass in wall-clock and in processor time; scan = the scanner alone\n"
                "into a sink that only counts (best of 5, wall-clock); runs = the editor's background pass,\n"
                "which keeps encoded colour runs (colorRuns, median of 5, wall-clock)\n");
    std::printf("%-11s %7s %5s %10s %10s %10s %10s %9s  %s\n", "language", "MB", "files", "wall MB/s", "cpu MB/s",
        "scan MB/s", "runs MB/s", "runs", "fingerprint");
    for (const Corpus& corpus : kCorpora) {
        const auto found = corpusFigures().find(corpus.name);
        // A corpus whose benchmark did not run, for example one excluded by --benchmark_filter, is
        // skipped rather than printed with zeros.
        if (found == corpusFigures().end())
            continue;
        const CorpusText& source = corpusText(corpus);
        // Flagged when the wall-clock colorSpans rate or the colorRuns rate is below 100 MB/s. The
        // processor-time and scanner-alone rates are not checked.
        const bool slow = found->second.rate < 100 || found->second.editorPassRate < 100;
        std::printf("%-11s %7.2f %5d %10.1f %10.1f %10.1f %10.1f %9lld  %016llx%s\n", corpus.name,
            source.bytes / 1e6, source.files, found->second.rate, found->second.processorRate,
            found->second.scanRate, found->second.editorPassRate, static_cast<long long>(found->second.runs),
            static_cast<unsigned long long>(found->second.fingerprint), slow ? "  below 100 MB/s" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before any registration or Initialize, and only as the first argument. This mode
    // reads the corpora and prints hashes without timing anything.
    if (argc > 1 && std::strcmp(argv[1], "--fingerprints") == 0) {
        printFingerprints();
        return 0;
    }
    // Benchmarks are registered before Initialize and RunSpecifiedBenchmarks. MinTime(0.5) asks
    // for at least half a second of iterations per benchmark.
    for (const Corpus& corpus : kCorpora) {
        benchmark::RegisterBenchmark((std::string("colorSpans3MiB/") + corpus.name).c_str(), corpusBenchmark, corpus)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const Row& row : kRows) {
        benchmark::RegisterBenchmark((std::string("scan/") + row.name).c_str(), scanBenchmark, row)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    // The immediate pass of a scanner language and of one coloured from its
    // mode's lists.
    static const Row cpp {"cpp", "cpp", "cpp", generateCpp};
    static const Row modeDriven {"mode-driven", "cpp", "c-like", generateCpp};
    // These two rows sit outside kRows. immediatePassBenchmark generates its own text, so
    // textFor's cache plays no part here.
    for (const Row* row : {&cpp, &modeDriven}) {
        benchmark::RegisterBenchmark(
            (std::string("immediatePass10MB/") + row->name).c_str(), immediatePassBenchmark, *row)
            ->Unit(benchmark::kMicrosecond);
    }
    // Initialize removes the flags it knows from argc and argv. Anything left over is reported,
    // and the program ends with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Printed after all benchmarks have run, from the figures that corpusBenchmark recorded.
    printCorpusSummary();
    benchmark::Shutdown();
    return 0;
}
