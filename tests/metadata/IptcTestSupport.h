// Helpers of the IPTC tests: datasets as bytes, a block parsed into an index that frees itself,
// and a time zone set for one test.
#pragma once

#include "metadata/IptcData.h"
#include "tests/metadata/MetadataTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

inline std::string IptcDatasetBytes(int record, int dataset, const std::string& data) {
    return std::string{'\x1C', char(record), char(dataset)} + U16(uint32_t(data.size())) + data;
}

// An application-record dataset.
inline std::string App(int dataset, const std::string& data) {
    return IptcDatasetBytes(2, dataset, data);
}

struct ParsedIptc {
    explicit ParsedIptc(std::string bytes) : block(std::move(bytes)) {
        record.iptc = reinterpret_cast<uint8_t*>(block.data());
        record.iptcLength = uint32_t(block.size());
        record.partsPresent = META_IPTC;
        EXPECT_EQ(ParseIptcBlock(&index, &record), 0u);
    }
    ~ParsedIptc() { FreeIptcData(&index); }
    ParsedIptc(const ParsedIptc&) = delete;
    ParsedIptc& operator=(const ParsedIptc&) = delete;

    std::string block;
    MetadataRecord record = {};
    IptcData index;
};

// POSIX TZ for the life of the object ("XXX-1" is one hour east of UTC).
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};
