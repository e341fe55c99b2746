// Helpers of the IPTC tests: datasets as bytes, and a block parsed into an index that frees
// itself.
#pragma once

#include "metadata/IptcData.h"
#include "tests/metadata/MetadataTestSupport.h"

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
