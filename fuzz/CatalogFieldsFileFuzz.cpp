// The exported catalogue fields: a file that is refused changes nothing of the record it was
// imported into; a file that is accepted gives fields that, exported again, import as the same.
#include "browser/DatabaseFields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameText(const char* a, const char* b) {
    return (a == nullptr && b == nullptr) ||
           (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

bool SameFields(const CatalogFileRecord& a, const CatalogFileRecord& b) {
    const uint32_t page = FILE_FIELD_PAGE_VALUES;
    if ((a.fields & page) != (b.fields & page) || a.rating != b.rating)
        return false;
    if ((a.fields & FILE_FIELD_DATA1) && a.data1 != b.data1)
        return false;
    return SameText(a.author, b.author) && SameText(a.caption, b.caption) &&
           SameText(a.notes, b.notes) && SameText(a.keywords, b.keywords) &&
           SameText(a.subject, b.subject);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* kept = strdup("kept");
    CatalogFileRecord record = EmptyCatalogFileRecord();
    record.caption = kept; // a refused file must leave it alone
    record.fields = FILE_FIELD_CAPTION;
    if (!ParseCatalogFieldsFile(data, size, &record)) {
        if (record.caption != kept || record.fields != FILE_FIELD_CAPTION)
            std::abort();
        FreeCatalogFileRecordTexts(&record);
        return 0;
    }
    if ((record.fields & FILE_FIELD_RATING) && (record.rating < 0 || record.rating > 5))
        std::abort();
    const std::vector<uint8_t> exported = BuildCatalogFieldsFile(record);
    CatalogFileRecord again = EmptyCatalogFileRecord();
    if (!ParseCatalogFieldsFile(exported.data(), exported.size(), &again) ||
        !SameFields(record, again))
        std::abort();
    FreeCatalogFileRecordTexts(&again);
    FreeCatalogFileRecordTexts(&record);
    return 0;
}
