#include "bench/bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_world.h"
#include "bench/samples.h"
#include "collector/served_classes.h"

namespace varnok::bench {
namespace {

// Rows are filled by position and each field is a string, so a changed field order would still
// compile and put texts in the wrong columns. Cells that do not apply stay empty.
struct row {
    std::string figure;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string bounds;   // the bounds of the judged figure
    std::string target;
    std::string verdict;  // "met", "MISSED", "unsure" or empty when there is no target
};

// Processor time, not wall time, brought to seconds so that benchmarks reported in different units
// compare: 2.5 with unit ms becomes 0.0025. A missing unit counts as ns, and a unit other than ns,
// us or ms as seconds.
double seconds(const nlohmann::json& entry) {
    const std::string unit = entry.value("time_unit", "ns");
    const double scale = unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : 1.0;
    return entry.at("cpu_time").get<double>() * scale;
}

// The processor time of every repetition of each benchmark, in seconds, and
// its counters (those of its first repetition).
struct results {
    SampleTable time;
    std::map<std::string, nlohmann::json> entry;
};

results readResults(const std::string& path) {
    // The coefficient of variation of a constant counter is written as NaN,
    // which JSON has no word for.
    std::string text = readText(path);
    // The leading ": " ties the match to a value after a key, so a name that contains "inf" inside
    // a word is left alone. The search resumes at the replaced place, which cannot match again
    // because ": null" contains none of the words.
    for (const char* word : {"-nan", "nan", "NaN", "-inf", "inf"}) {
        const std::string token = std::string(": ") + word;
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), ": null");
    }
    const nlohmann::json json = nlohmann::json::parse(text);
    results out;
    for (const nlohmann::json& entry : json.at("benchmarks")) {
        const std::string name = entry.value("run_name", entry.value("name", std::string()));
        // A benchmark that skipped itself with an error stops the report here, for instance when
        // libatasmart refuses the blob. The exception carries the message, and no table is printed
        // from incomplete results.
        if (entry.value("error_occurred", false))
            throw std::runtime_error("benchmark " + name + " failed: " + entry.value("error_message", std::string()));
        if (entry.value("run_type", "iteration") != "iteration")
            continue;  // the aggregates: the repetitions are read instead
        // Repetitions share their run name, so their times gather under one key as the sample that
        // estimate works on. emplace leaves an existing entry in place, which is why the counters
        // are those of the first repetition.
        out.time[name].push_back(seconds(entry));
        out.entry.emplace(name, entry);
    }
    return out;
}

// Reads pairs of a key and a number separated by white space. A repeated key keeps its last value,
// and reading ends at the first pair whose second part is not a number. An empty file gives an
// empty map, which switches off the sections that need figures.
std::map<std::string, double> readFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::istringstream in(readText(path));
    std::string key;
    double value;
    while (in >> key >> value)
        figures[key] = value;
    return figures;
}

// Picks the unit by size, with two decimals: 1.5 gives "1.50 s", 0.0025 gives "2.50 ms" and
// 0.00004 gives "40.00 us". NaN, which stands for a figure that was not measured, becomes a dash.
std::string timeText(double s) {
    char text[32];
    if (std::isnan(s))
        return "-";
    if (s >= 1)
        std::snprintf(text, sizeof text, "%.2f s", s);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    return text;
}

// The format must take exactly one double. Counts use "%.0f", and limits use "%g" so that 2 prints
// as "2" and 1.1 as "1.1".
std::string number(double value, const char* format = "%.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string boundsText(const Estimate& e, const char* format = "%.2f") {
    return number(e.low, format) + " - " + number(e.high, format);
}
std::string timeBounds(const Estimate& e) { return timeText(e.low) + " - " + timeText(e.high); }

// The number after the last '-' of a machine's name: its tapes (and disks).
unsigned machineSize(const std::string& machine) {
    // For "query/X/machine-64" this gives 64. A name without a dash gives 0, while one whose last
    // dash is not followed by a number makes stoul throw.
    const std::size_t dash = machine.find_last_of('-');
    return dash == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(machine.substr(dash + 1)));
}

// The machines a class was queried on whose names start with prefix, by size.
std::map<unsigned, std::string> machinesOf(const SampleTable& samples, const std::string& className,
                                           const std::string& prefix) {
    // The map orders the machines by number, where their names would put 1024 before 64; callers
    // rely on this to take the smallest and largest from its ends. The slash after the class name
    // keeps a class from matching another whose name merely begins with it.
    std::map<unsigned, std::string> out;
    const std::string head = "query/" + className + "/" + prefix;
    for (const auto& entry : samples)
        if (entry.first.rfind(head, 0) == 0)
            out[machineSize(entry.first)] = entry.first;
    return out;
}

}  // namespace

int printReport(const std::string& benchmarkJson, const std::string& figuresFile, const std::string& samplesFile,
                bool smoke) {
    const results r = readResults(benchmarkJson);
    const std::map<std::string, double> f = readFigures(figuresFile);
    const SampleTable s = readSamples(samplesFile);
    std::vector<row> rows;
    int missed = 0, unsure = 0;
    auto verdict = [&](Verdict v) {
        if (smoke)
            return std::string("(smoke)");
        if (v == Verdict::Missed)
            ++missed;
        if (v == Verdict::Unsure)
            ++unsure;
        return std::string(v == Verdict::Met ? "met" : v == Verdict::Missed ? "MISSED" : "unsure");
    };
    auto has = [&](const std::string& name) { return r.time.count(name) != 0; };
    auto sampled = [&](const std::string& name) { return s.count(name) != 0; };
    auto figure = [&](const std::string& key) { return f.count(key) ? f.at(key) : std::nan(""); };
    auto perPage = [&](const std::string& name) {
        const double pages = r.entry.at(name).value("pages", 1.0);
        std::vector<double> values = r.time.at(name);
        for (double& value : values)
            value /= pages;
        return estimate(values);
    };

    if (f.count("calls_raw_one_tape")) {
        const double calls = figure("calls_raw_one_tape");
        rows.push_back({"OS calls, raw page query, one tape", number(calls, "%.0f"), "", "", "", "<= 60",
                        verdict(calls <= 60 ? Verdict::Met : Verdict::Missed)});
    }
    if (f.count("calls_raw_one_tape_first"))
        rows.push_back({"OS calls, the same as the first query of a process (driver check)",
                        number(figure("calls_raw_one_tape_first"), "%.0f"), "", "", "", "", ""});
    if (f.count("calls_assoc_one_tape"))
        rows.push_back({"OS calls, page association query, one tape", number(figure("calls_assoc_one_tape"), "%.0f"),
                        "", "", "", "", ""});

    // Whole processes, side by side.
    auto processRow = [&](const std::string& title, const std::string& ours, const std::string& peer, double limit) {
        if (!sampled(ours) || !sampled(peer))
            return;
        const Estimate ratio = estimate(perRound(s.at(ours), s.at(peer), [](double a, double b) { return a / b; }));
        rows.push_back({title, timeText(estimate(s.at(ours)).median), timeText(estimate(s.at(peer)).median),
                        number(ratio.median), boundsText(ratio), "<= " + number(limit, "%g"),
                        verdict(judgeAtMost(ratio, limit))});
    };
    processRow("whole process: raw query, one tape (vs sg_logs on its pages)", "varnok_raw", "sg_logs_one", 1.3);
    processRow("whole process: decoded LTO-4 query, one tape (vs sg_logs on its pages)", "varnok_decoded",
               "sg_logs_one", 1.6);
    processRow("whole process: varnok classes, empty machine (vs C++ hello world)", "varnok_classes", "hello", 1.2);

    // Per page on the whole path, whole processes: the difference between
    // varnok's run on the machine of many tapes and on the machine of one,
    // per page of the tapes added (the machine's loading, the query and the
    // output written); sg_logs likewise between its input of many copies and
    // of one (reading the hex, decoding and printing). Both in the same rounds.
    const double pagesOne = figure("sg_logs_pages_one"), pagesMany = figure("sg_logs_pages_many");
    const double pagesPerTape = figure("pages_per_tape");
    const double tapesFew = figure("path_tapes_few"), tapesMany = figure("path_tapes_many");
    Estimate sgPerPage;
    if (sampled("sg_logs_one") && sampled("sg_logs_many") && pagesMany > pagesOne) {
        sgPerPage = estimate(perRound(s.at("sg_logs_many"), s.at("sg_logs_one"),
                                      [&](double many, double one) { return (many - one) / (pagesMany - pagesOne); }));
        rows.push_back({"sg_logs --in, per page of the same pages, whole process", timeText(sgPerPage.median), "",
                        "", timeBounds(sgPerPage), "", ""});
    }
    auto processPathRow = [&](const std::string& title, const std::string& few, const std::string& many,
                              double limit) {
        if (!sampled(few) || !sampled(many) || !sampled("sg_logs_one") || !sampled("sg_logs_many") ||
            !(pagesMany > pagesOne) || !(pagesPerTape > 0) || !(tapesMany > tapesFew))
            return;
        const double pages = pagesPerTape * (tapesMany - tapesFew);
        const std::vector<double> ours =
            perRound(s.at(many), s.at(few), [&](double a, double b) { return (a - b) / pages; });
        const std::vector<double> peer = perRound(s.at("sg_logs_many"), s.at("sg_logs_one"), [&](double a, double b) {
            return (a - b) / (pagesMany - pagesOne);
        });
        const Estimate ratio = estimate(perRound(ours, peer, [](double a, double b) { return a / b; }));
        rows.push_back({title + " (" + number(tapesMany - tapesFew, "%.0f") + " tapes x " +
                            number(pagesPerTape, "%.0f") + " pages added, vs sg_logs)",
                        timeText(estimate(ours).median), timeText(estimate(peer).median), number(ratio.median),
                        boundsText(ratio), "<= " + number(limit, "%g"), verdict(judgeAtMost(ratio, limit))});
    };
    processPathRow("whole process path, raw page, per page", "varnok_raw", "varnok_raw_many", 1.2);
    processPathRow("whole process path, decoded LTO-4 page, per page", "varnok_decoded", "varnok_decoded_many", 1.5);

    // The same per page inside a process that has loaded its machine and
    // writes nothing: the query alone, against sg_logs's whole process.
    auto pathRow = [&](const std::string& title, const std::string& className) {
        const std::map<unsigned, std::string> machines = machinesOf(s, className, "pages-");
        if (machines.size() < 2 || !(pagesPerTape > 0) || sgPerPage.count == 0)
            return;
        const auto& [few, fewName] = *machines.begin();
        const auto& [many, manyName] = *machines.rbegin();
        const double pages = pagesPerTape * (many - few);
        const Estimate ours = estimate(
            perRound(s.at(manyName), s.at(fewName), [&](double a, double b) { return (a - b) / pages; }));
        // Measured in other rounds than sg_logs: the ratio's bounds are those
        // of the two figures, taken at their ends.
        Estimate ratio;
        ratio.median = ours.median / sgPerPage.median;
        ratio.low = ours.low / sgPerPage.high;
        ratio.high = ours.high / sgPerPage.low;
        ratio.count = ours.count;
        rows.push_back({title + " (" + std::to_string(many) + " tapes x " + number(pagesPerTape, "%.0f") +
                            " pages, vs sg_logs)",
                        timeText(ours.median), timeText(sgPerPage.median), number(ratio.median), boundsText(ratio),
                        "", ""});
    };
    pathRow("query in a loaded process, raw page, per page", collector::kRawPageClass);
    pathRow("query in a loaded process, decoded LTO-4 page, per page", "QRVSG_LTO4SensePageData");

    // The steps of the path on the opened tape (no discovery, no supported list).
    for (const char* name : {"page_path_raw", "page_path_decoded", "page_store", "raw_instances", "vendor_decoder"})
        if (has(name)) {
            const Estimate e = perPage(name);
            rows.push_back({std::string(name) + ", per page, opened tape", timeText(e.median), "", "", timeBounds(e),
                            "", ""});
        }
    if (has("smart_walk") && has("libatasmart_parse")) {
        const Estimate ours = estimate(r.time.at("smart_walk")), peer = estimate(r.time.at("libatasmart_parse"));
        Estimate ratio;
        ratio.median = ours.median / peer.median;
        ratio.low = ours.low / peer.high;
        ratio.high = ours.high / peer.low;
        rows.push_back({"SMART walk of one disk (vs libatasmart blob parse)", timeText(ours.median),
                        timeText(peer.median), number(ratio.median), boundsText(ratio), "<= 1",
                        verdict(judgeAtMost(ratio, 1))});
    }
    if (has("adapter_scan"))
        rows.push_back({"tape sweep with adapter scan, one tape", timeText(estimate(r.time.at("adapter_scan")).median),
                        "", "", "", "", ""});

    // The queries of the growth machines, side by side.
    const std::map<unsigned, std::string> growth =
        machinesOf(s, "QRVSG_IDESMARTElementStatisticalData", "machine-");
    if (!growth.empty()) {
        const auto& [big, name] = *growth.rbegin();
        const Estimate e = estimate(s.at(name));
        rows.push_back({"ElementStatisticalData, " + std::to_string(big) + " disks", timeText(e.median), "", "",
                        timeBounds(e), "< 0.3 s", verdict(judgeAtMost(e, 0.3))});
    }
    std::vector<unsigned> loadSizes;
    for (const auto& [name, times] : r.time)
        if (name.rfind("machine_load/", 0) == 0)
            loadSizes.push_back(static_cast<unsigned>(std::stoul(name.substr(13))));
    if (!loadSizes.empty()) {
        const std::string big = std::to_string(*std::max_element(loadSizes.begin(), loadSizes.end()));
        const Estimate e = estimate(r.time.at("machine_load/" + big));
        rows.push_back({"machine load, " + big + " tapes + " + big + " disks", timeText(e.median), "", "",
                        timeBounds(e), "< 100 ms", verdict(judgeAtMost(e, 0.1))});
    }
    if (f.count("load_peak_kib") && f.count("description_bytes")) {
        const double peak = figure("load_peak_kib") / 1024, size = figure("description_bytes") / (1024 * 1024);
        rows.push_back({"machine load, peak memory (vs description size)", number(peak) + " MiB",
                        number(size) + " MiB", number(peak / size), "", "< 2",
                        verdict(peak < 2 * size ? Verdict::Met : Verdict::Missed)});
    }
    if (f.count("metrics_peak_kib") && f.count("metrics_bytes")) {
        const double peak = figure("metrics_peak_kib") / 1024, size = figure("metrics_bytes") / (1024 * 1024);
        rows.push_back({"metrics of the largest machine, peak memory (vs exposition size)", number(peak) + " MiB",
                        number(size) + " MiB", number(peak / size), "", "<= 2",
                        verdict(peak <= 2 * size ? Verdict::Met : Verdict::Missed)});
    }
    // "query_peak_kib:CLASS:FORMAT" with its "query_bytes:CLASS:FORMAT".
    for (const auto& entry : f) {
        const std::string prefix = "query_peak_kib:";
        if (entry.first.rfind(prefix, 0) != 0)
            continue;
        const std::string classAndFormat = entry.first.substr(prefix.size());
        const std::string bytesKey = "query_bytes:" + classAndFormat;
        const std::size_t colon = classAndFormat.find(':');
        if (!f.count(bytesKey) || colon == std::string::npos)
            continue;
        std::string className = classAndFormat.substr(0, colon);
        if (className.rfind("QRVSG_", 0) == 0)
            className.erase(0, 6);
        const double peak = entry.second / 1024, size = figure(bytesKey) / (1024 * 1024);
        rows.push_back({"query " + className + ", largest machine, peak memory (vs its " +
                            classAndFormat.substr(colon + 1) + " output)",
                        number(peak) + " MiB", number(size) + " MiB", number(peak / size), "", "<= 2",
                        verdict(peak <= 2 * size ? Verdict::Met : Verdict::Missed)});
    }
    // Whole processes on machines of more and more drives, and the live scan
    // on sysfs trees of more and more units: "LABEL-N" samples.
    auto sizesOf = [&](const std::string& label) {
        std::map<unsigned, std::string> out;
        for (const auto& entry : s)
            if (entry.first.rfind(label + "-", 0) == 0)
                out[machineSize(entry.first)] = entry.first;
        return out;
    };
    auto processGrowthRow = [&](const std::string& title, const std::string& label, const std::string& unit) {
        const std::map<unsigned, std::string> sizes = sizesOf(label);
        if (sizes.size() < 2)
            return;
        const auto& [small, smallName] = *sizes.begin();
        const auto& [large, largeName] = *sizes.rbegin();
        const double sizeRatio = std::log(double(large) / double(small));
        const Estimate exponent = estimate(perRound(s.at(largeName), s.at(smallName),
                                                    [&](double a, double b) { return std::log(a / b) / sizeRatio; }));
        rows.push_back({title + ", " + std::to_string(small) + " -> " + std::to_string(large) + " " + unit,
                        timeText(estimate(s.at(smallName)).median) + " -> " + timeText(estimate(s.at(largeName)).median),
                        "", "exp " + number(exponent.median), boundsText(exponent), "exp <= 1.1",
                        verdict(judgeAtMost(exponent, 1.1))});
    };
    processGrowthRow("growth of the whole process varnok health", "health", "drives");
    processGrowthRow("growth of the whole process varnok metrics", "metrics", "drives");
    processGrowthRow("growth of varnok metrics --live", "live", "sysfs units");
    if (const std::map<unsigned, std::string> live = sizesOf("live"); !live.empty()) {
        const auto& [units, name] = *live.rbegin();
        const Estimate e = estimate(s.at(name));
        rows.push_back({"varnok metrics --live, " + std::to_string(units) + " sysfs units", timeText(e.median), "", "",
                        timeBounds(e), "< 60 s", verdict(judgeAtMost(e, 60))});
    }
    for (const std::string& className : collector::servedClasses()) {
        const std::map<unsigned, std::string> machines = machinesOf(s, className, "machine-");
        if (machines.size() < 2)
            continue;
        const auto& [large, largeName] = *machines.rbegin();
        const auto& [small, smallName] = *std::next(machines.rbegin());
        const double sizeRatio = std::log(double(large) / double(small));
        const Estimate exponent = estimate(perRound(s.at(largeName), s.at(smallName),
                                                    [&](double a, double b) { return std::log(a / b) / sizeRatio; }));
        rows.push_back({"growth " + className + ", " + std::to_string(small) + " -> " + std::to_string(large) +
                            " devices",
                        timeText(estimate(s.at(smallName)).median) + " -> " + timeText(estimate(s.at(largeName)).median),
                        "", "exp " + number(exponent.median), boundsText(exponent), "exp <= 1.1",
                        verdict(judgeAtMost(exponent, 1.1))});
    }

    std::size_t widths[6] = {6, 4, 4, 5, 6, 6};
    for (const row& line : rows) {
        widths[0] = std::max(widths[0], line.figure.size());
        widths[1] = std::max(widths[1], line.ours.size());
        widths[2] = std::max(widths[2], line.peer.size());
        widths[3] = std::max(widths[3], line.ratio.size());
        widths[4] = std::max(widths[4], line.bounds.size());
        widths[5] = std::max(widths[5], line.target.size());
    }
    // A Markdown table, as the README shows it.
    auto print = [&](const row& line) {
        std::printf("| %-*s | %*s | %*s | %*s | %*s | %-*s | %-7s |\n", int(widths[0]), line.figure.c_str(),
                    int(widths[1]), line.ours.c_str(), int(widths[2]), line.peer.c_str(), int(widths[3]),
                    line.ratio.c_str(), int(widths[4]), line.bounds.c_str(), int(widths[5]), line.target.c_str(),
                    line.verdict.c_str());
    };
    print({"figure", "ours", "peer", "ratio", "bounds", "target", "verdict"});
    std::printf("|%s|%s:|%s:|%s:|%s:|%s|---------|\n", std::string(widths[0] + 2, '-').c_str(),
                std::string(widths[1] + 1, '-').c_str(), std::string(widths[2] + 1, '-').c_str(),
                std::string(widths[3] + 1, '-').c_str(), std::string(widths[4] + 1, '-').c_str(),
                std::string(widths[5] + 2, '-').c_str());
    for (const row& line : rows)
        print(line);
    std::printf("\nbounds: the judged figure's 95 %% confidence bounds (medians of rounds; a ratio or exponent is\n"
                "taken within each round where both sides ran in it)\n");
    if (smoke)
        std::printf("\nsmoke run: the figures are from tiny machines; no target is judged\n");
    else if (missed)
        std::printf("\nsome targets missed\n");
    else if (unsure)
        std::printf("\nno target missed; %d not judged: their bounds straddle the target\n", unsure);
    else
        std::printf("\nevery target met\n");
    return missed ? 1 : 0;
}

}  // namespace varnok::bench
