/*
 * Times libatasmart on sectors handed over as a blob in memory. One disk object serves the whole
 * run, and each iteration reloads the blob before parsing, so the timing includes the load.
 */
#include <stddef.h>  // the library's header needs size_t at global scope

#include <atasmart.h>

#include "bench/atasmart_peer.h"

namespace varnok::bench {
namespace {

void countAttribute(SkDisk*, const SkSmartAttributeParsedData* attribute, void* userdata) {
    *static_cast<unsigned*>(userdata) += attribute->id != 0;
}

}  // namespace

void libatasmartParse(benchmark::State& state, const std::vector<std::uint8_t>& blob) {
    SkDisk* disk = nullptr;
    // With no device name the disk object starts empty and the blob supplies its content.
    if (sk_disk_open(nullptr, &disk) != 0) {
        state.SkipWithError("sk_disk_open failed");
        return;
    }
    unsigned attributes = 0;
    for (auto _ : state) {
        const SkIdentifyParsedData* identity = nullptr;
        const SkSmartParsedData* data = nullptr;
        SkBool good = 0;
        // The order matters: the blob comes first and the first nonzero result ends the chain,
        // leaving the loop for the free below.
        if (sk_disk_set_blob(disk, blob.data(), blob.size()) != 0 || sk_disk_identify_parse(disk, &identity) != 0 ||
            sk_disk_smart_status(disk, &good) != 0 || sk_disk_smart_parse(disk, &data) != 0 ||
            sk_disk_smart_parse_attributes(disk, countAttribute, &attributes) != 0) {
            state.SkipWithError("libatasmart refused the blob");
            break;
        }
        benchmark::DoNotOptimize(identity);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(good);
    }
    // The callback adds up over all iterations, so the average gives attributes per parse.
    state.counters["attributes"] = benchmark::Counter(attributes, benchmark::Counter::kAvgIterations);
    sk_disk_free(disk);
}

}  // namespace varnok::bench
