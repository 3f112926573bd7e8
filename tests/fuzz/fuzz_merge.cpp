// libFuzzer target: --merge-reports. The input is up to four shards' report.json texts, split at NUL
// bytes; each is read with the report's limits and checks, those that read are merged, and the merged
// report is made (its summary, histograms and crash tables), as the command writes it.
#include "tools/simulate.h"
#include "engine/json_file.h"
#include "engine/log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::Log::set_console(false);
    std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<swerve::SimReport> shards;
    size_t at = 0;
    for (int n = 0; n < 4 && at <= all.size(); ++n) {
        size_t cut = all.find('\0', at);
        if (cut == std::string::npos) cut = all.size();
        nlohmann::json j;
        std::string error;
        swerve::SimReport r;
        if (eng::parse_json_text(std::string_view(all).substr(at, cut - at), "report.json", j, &error, swerve::kReportLimits) &&
            swerve::report_from_json(j, r, &error))
            shards.push_back(std::move(r));
        at = cut + 1;
    }
    swerve::SimReport merged;
    std::string error;
    if (!shards.empty() && swerve::merge_reports(shards, merged, &error)) (void)swerve::report_json(merged).dump();
    eng::Log::clear();
    return 0;
}
