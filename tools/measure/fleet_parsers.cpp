// Parse speed of the JSON parsers a fleet reader could use, on the same
// reports held in memory, so that the disk plays no part: each parser visits
// every value and sums the numbers (so that none can skip work), one thread.
//
//   fleet_parsers FILE...      (best of 3 per parser; MB/s of the files' bytes)
//
// Not part of the build (simdjson, Debian's libsimdjson-dev, is a shared
// library only, which neither the static nor the Windows build can link):
//   g++ -O2 -std=c++20 -o fleet_parsers tools/measure/fleet_parsers.cpp -lsimdjson
//   ./fleet_parsers $(ls -d REPORTS/*.json | head -2000)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#define RAPIDJSON_SSE2
#include <rapidjson/reader.h>
#include <simdjson.h>

namespace {

struct summing_handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, summing_handler> {
    double sum = 0;
    bool Default() { return true; }
    bool Int(int i) { sum += i; return true; }
    bool Uint(unsigned u) { sum += u; return true; }
    bool Int64(int64_t i) { sum += static_cast<double>(i); return true; }
    bool Uint64(uint64_t u) { sum += static_cast<double>(u); return true; }
    bool Double(double d) { sum += d; return true; }
};

double rapidjson_sax(const std::string& text) {
    rapidjson::Reader reader;
    summing_handler handler;
    rapidjson::StringStream in(text.c_str());
    // The fast reader's flags (it checks UTF-8 in one pass of its own).
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
    if (!reader.Parse<flags>(in, handler))
        throw std::runtime_error("rapidjson refused a report");
    return handler.sum;
}

double walk(simdjson::ondemand::value value) {
    double sum = 0;
    switch (value.type()) {
        case simdjson::ondemand::json_type::object:
            for (auto field : value.get_object()) {
                std::string_view key = field.unescaped_key();
                (void)key;
                sum += walk(field.value());
            }
            break;
        case simdjson::ondemand::json_type::array:
            for (auto item : value.get_array())
                sum += walk(item.value());
            break;
        case simdjson::ondemand::json_type::number:
            sum += double(value.get_double());
            break;
        case simdjson::ondemand::json_type::string: {
            std::string_view text = value.get_string();
            (void)text;
            break;
        }
        case simdjson::ondemand::json_type::boolean:
            (void)bool(value.get_bool());
            break;
        case simdjson::ondemand::json_type::null:
            (void)value.is_null();
            break;
    }
    return sum;
}

double simdjson_ondemand(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
    simdjson::ondemand::document document = parser.iterate(text);
    simdjson::ondemand::value root = document.get_value();
    return walk(root);
}

double nlohmann_dom(const std::string& text) {
    double sum = 0;
    const nlohmann::json document = nlohmann::json::parse(text);
    std::vector<const nlohmann::json*> todo{&document};
    while (!todo.empty()) {
        const nlohmann::json* v = todo.back();
        todo.pop_back();
        if (v->is_number())
            sum += v->get<double>();
        else if (v->is_structured())
            for (const auto& item : *v)
                todo.push_back(&item);
    }
    return sum;
}

template <typename Each>
void time_parser(const char* name, std::size_t bytes, Each each) {
    double best = 1e30, sum = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sum = each();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    std::printf("%-20s %8.3f s %8.0f MB/s (sum %.6g)\n", name, best,
                static_cast<double>(bytes) / 1e6 / best, sum);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts;
    std::vector<simdjson::padded_string> padded;
    std::size_t bytes = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        texts.push_back(all.str());
        padded.emplace_back(texts.back());
        bytes += texts.back().size();
    }
    std::printf("%zu reports, %.1f MB, one thread\n", texts.size(), static_cast<double>(bytes) / 1e6);
    time_parser("nlohmann DOM", bytes, [&] {
        double s = 0;
        for (const auto& t : texts) s += nlohmann_dom(t);
        return s;
    });
    time_parser("RapidJSON SAX", bytes, [&] {
        double s = 0;
        for (const auto& t : texts) s += rapidjson_sax(t);
        return s;
    });
    simdjson::ondemand::parser parser;
    time_parser("simdjson on-demand", bytes, [&] {
        double s = 0;
        for (const auto& t : padded) s += simdjson_ondemand(parser, t);
        return s;
    });
    return 0;
}
