// The properties pane's IPTC page: a property grid of the application record's fields in six
// fixed groups. Two fields are chosen from lists, two are dates, five may repeat and show as one
// text joined by commas. Only the rows the user changed are rebuilt when the pane saves; every
// other field goes back as it was read.
#pragma once

#include "metadata/IptcData.h"
#include "metadata/IptcFields.h"
#include "metadata/MetadataRecord.h"
#include "metadata/ui/MetadataGridCtrl.h"

class CIptcPropertyCtrl : public CMetadataGridCtrl {
    DECLARE_DYNAMIC(CIptcPropertyCtrl)
public:
    CIptcPropertyCtrl();
    ~CIptcPropertyCtrl() override;
    CIptcPropertyCtrl(const CIptcPropertyCtrl&) = delete;
    CIptcPropertyCtrl& operator=(const CIptcPropertyCtrl&) = delete;

    // Parses the record's IPTC block (none for null) into the grid's data and shows its
    // application datasets. FALSE when the rows cannot be built.
    [[nodiscard]] BOOL ShowMetadata(const MetadataRecord* record);
    // The grid's values as a record-2 dataset list that the caller owns on success. FALSE before
    // the rows are built, when memory runs out, or when an edit does not fit its dataset.
    [[nodiscard]] BOOL BuildIptcList(IptcDatasetList* out, BOOL utf8);

    // The parsed block of the record on show; its items point into that record's IPTC block.
    // A holder that replaces that block with the one it saved parses the new one in here itself
    // (FreeIptcData, ParseIptcBlock): the rows and the user's changes stay as they are.
    IptcData* GetIptcData() { return &m_data; }
    // Whether the block on show declares UTF-8.
    BOOL IsUtf8() const { return m_data.utf8 != 0 ? TRUE : FALSE; }
    // Forgets the record on show: the holder calls this whenever it frees the record without
    // showing another, so that no later save copies datasets out of freed memory or writes one
    // file's fields into another. The rows go empty with it.
    void FreeData();

    // The property of a row (write table index, display order), or null before the rows exist.
    CMFCPropertyGridProperty* GetRowProperty(uint32_t rowIndex) const;

protected:
    void AddRows() override;
    void ForgetRows() override;

private:
    IptcData m_data{};
    // The rows' values as last shown, to tell which rows the user changed.
    IptcRowValue m_shown[kIptcRowCount];
    bool m_edited[kIptcRowCount] = {};
    CMFCPropertyGridProperty* m_rows[kIptcRowCount] = {};
};
