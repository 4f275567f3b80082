#include "bench/bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_world.h"
#include "cli/session.h"
#include "collector/served_classes.h"

namespace varnok::bench {
namespace {

struct row {
    std::string figure;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string target;
    std::string verdict;  // "met", "MISSED" or empty when there is no target
};

double seconds(const nlohmann::json& entry) {
    const std::string unit = entry.value("time_unit", "ns");
    const double scale = unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : 1.0;
    return entry.at("cpu_time").get<double>() * scale;
}

// The median processor time of each benchmark (its only run when it was not
// repeated), in seconds, as the peers are timed,
// and its counters.
struct results {
    std::map<std::string, double> time;
    std::map<std::string, nlohmann::json> entry;
};

results readResults(const std::string& path) {
    // The coefficient of variation of a constant counter is written as NaN,
    // which JSON has no word for.
    std::string text = readText(path);
    for (const char* word : {"-nan", "nan", "NaN", "-inf", "inf"}) {
        const std::string token = std::string(": ") + word;
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), ": null");
    }
    const nlohmann::json json = nlohmann::json::parse(text);
    results out;
    for (const nlohmann::json& entry : json.at("benchmarks")) {
        const std::string name = entry.value("run_name", entry.value("name", std::string()));
        if (entry.value("error_occurred", false))
            throw std::runtime_error("benchmark " + name + " failed: " + entry.value("error_message", std::string()));
        const std::string type = entry.value("run_type", "iteration");
        const std::string aggregate = entry.value("aggregate_name", "");
        if (type == "aggregate" && aggregate != "median")
            continue;
        if (type == "iteration" && out.time.count(name))
            continue;  // a repetition; the median follows
        out.time[name] = seconds(entry);
        out.entry[name] = entry;
    }
    return out;
}

std::map<std::string, double> readFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::istringstream in(readText(path));
    std::string key;
    double value;
    while (in >> key >> value)
        figures[key] = value;
    return figures;
}

std::string timeText(double s) {
    char text[32];
    if (s >= 1)
        std::snprintf(text, sizeof text, "%.2f s", s);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    return text;
}

std::string number(double value, const char* format = "%.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int printReport(const std::string& benchmarkJson, const std::string& figuresFile, bool smoke) {
    const results r = readResults(benchmarkJson);
    const std::map<std::string, double> f = readFigures(figuresFile);
    std::vector<row> rows;
    bool allMet = true;
    auto verdict = [&](bool met) {
        if (!met && !smoke)
            allMet = false;
        return smoke ? std::string("(smoke)") : met ? std::string("met") : std::string("MISSED");
    };
    auto has = [&](const std::string& name) { return r.time.count(name) != 0; };
    auto figure = [&](const std::string& key) { return f.count(key) ? f.at(key) : std::nan(""); };
    auto perPage = [&](const std::string& name) {
        return r.time.at(name) / r.entry.at(name).value("pages", 1.0);
    };

    // The sizes the queries ran at, smallest first.
    std::vector<unsigned> sizes;
    for (const auto& [name, time] : r.time) {
        if (name.rfind("machine_load/", 0) == 0)
            sizes.push_back(static_cast<unsigned>(std::stoul(name.substr(13))));
    }
    std::sort(sizes.begin(), sizes.end());
    const unsigned largest = sizes.empty() ? 0 : sizes.back();
    const unsigned second = sizes.size() < 2 ? 0 : sizes[sizes.size() - 2];

    if (f.count("calls_raw_one_tape")) {
        const double calls = figure("calls_raw_one_tape");
        rows.push_back({"OS calls, raw page query, one tape", number(calls, "%.0f"), "", "", "<= 60",
                        verdict(calls <= 60)});
    }
    if (f.count("calls_raw_one_tape_first"))
        rows.push_back({"OS calls, the same as the first query of a process (driver check)",
                        number(figure("calls_raw_one_tape_first"), "%.0f"), "", "", "", ""});
    if (f.count("calls_assoc_one_tape"))
        rows.push_back({"OS calls, page association query, one tape", number(figure("calls_assoc_one_tape"), "%.0f"),
                        "", "", "", ""});
    const double sgPerPage = figure("sg_logs_per_page");
    if (has("page_path_raw")) {
        const double ours = perPage("page_path_raw");
        rows.push_back({"raw page, per page (vs sg_logs --in)", timeText(ours), timeText(sgPerPage),
                        number(ours / sgPerPage), "<= 1", verdict(ours <= sgPerPage)});
    }
    if (has("page_path_decoded")) {
        const double ours = perPage("page_path_decoded");
        rows.push_back({"decoded vendor page, per page (vs sg_logs --in)", timeText(ours), timeText(sgPerPage),
                        number(ours / sgPerPage), "<= 2", verdict(ours <= 2 * sgPerPage)});
    }
    for (const char* name : {"page_store", "raw_instances", "vendor_decoder"})
        if (has(name))
            rows.push_back({std::string(name) + ", per page", timeText(perPage(name)), "", "", "", ""});
    if (has("smart_walk") && has("libatasmart_parse")) {
        const double ours = r.time.at("smart_walk"), peer = r.time.at("libatasmart_parse");
        rows.push_back({"SMART walk of one disk (vs libatasmart blob parse)", timeText(ours), timeText(peer),
                        number(ours / peer), "<= 1", verdict(ours <= peer)});
    }
    if (has("adapter_scan"))
        rows.push_back({"tape sweep with adapter scan, one tape", timeText(r.time.at("adapter_scan")), "", "", "", ""});
    if (f.count("varnok_process_raw") && f.count("sg_logs_process"))
        rows.push_back({"whole process: raw query, one tape (vs sg_logs on its pages)",
                        timeText(figure("varnok_process_raw")), timeText(figure("sg_logs_process")),
                        number(figure("varnok_process_raw") / figure("sg_logs_process")), "", ""});

    const std::string big = std::to_string(largest);
    const std::string statistical = "query/QRVSG_IDESMARTElementStatisticalData/" + big;
    if (has(statistical))
        rows.push_back({"ElementStatisticalData, " + big + " disks", timeText(r.time.at(statistical)), "", "",
                        "< 0.3 s", verdict(r.time.at(statistical) < 0.3)});
    if (has("machine_load/" + big))
        rows.push_back({"machine load, " + big + " tapes + " + big + " disks", timeText(r.time.at("machine_load/" + big)),
                        "", "", "< 100 ms", verdict(r.time.at("machine_load/" + big) < 0.1)});
    if (f.count("load_peak_kib") && f.count("description_bytes")) {
        const double peak = figure("load_peak_kib") / 1024, size = figure("description_bytes") / (1024 * 1024);
        rows.push_back({"machine load, peak memory (vs description size)", number(peak) + " MiB",
                        number(size) + " MiB", number(peak / size), "< 2", verdict(peak < 2 * size)});
    }
    for (const std::string& className : collector::servedClasses()) {
        const std::string small = "query/" + className + "/" + std::to_string(second);
        const std::string large = "query/" + className + "/" + big;
        if (!second || !has(small) || !has(large))
            continue;
        const double exponent =
            std::log(r.time.at(large) / r.time.at(small)) / std::log(double(largest) / double(second));
        rows.push_back({"growth " + className + ", " + std::to_string(second) + " -> " + big + " devices",
                        timeText(r.time.at(small)) + " -> " + timeText(r.time.at(large)), "", "exp " + number(exponent),
                        "exp <= 1.1", verdict(exponent <= 1.1)});
    }

    std::size_t widths[5] = {6, 4, 4, 5, 6};
    for (const row& line : rows) {
        widths[0] = std::max(widths[0], line.figure.size());
        widths[1] = std::max(widths[1], line.ours.size());
        widths[2] = std::max(widths[2], line.peer.size());
        widths[3] = std::max(widths[3], line.ratio.size());
        widths[4] = std::max(widths[4], line.target.size());
    }
    // A Markdown table, as the README shows it.
    auto print = [&](const row& line) {
        std::printf("| %-*s | %*s | %*s | %*s | %-*s | %-7s |\n", int(widths[0]), line.figure.c_str(), int(widths[1]),
                    line.ours.c_str(), int(widths[2]), line.peer.c_str(), int(widths[3]), line.ratio.c_str(),
                    int(widths[4]), line.target.c_str(), line.verdict.c_str());
    };
    print({"figure", "ours", "peer", "ratio", "target", "verdict"});
    std::printf("|%s|%s:|%s:|%s:|%s|---------|\n", std::string(widths[0] + 2, '-').c_str(),
                std::string(widths[1] + 1, '-').c_str(), std::string(widths[2] + 1, '-').c_str(),
                std::string(widths[3] + 1, '-').c_str(), std::string(widths[4] + 2, '-').c_str());
    for (const row& line : rows)
        print(line);
    if (smoke)
        std::printf("\nsmoke run: the figures are from tiny machines; no target is judged\n");
    else
        std::printf("\n%s\n", allMet ? "every target met" : "some targets missed");
    return allMet ? 0 : 1;
}

}  // namespace varnok::bench
