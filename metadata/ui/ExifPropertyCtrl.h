// The "EXIF" page of the properties pane: a property grid that shows a file's TIFF, Exif and GPS
// tags as readable text in five fixed groups, hides what the file does not hold, and lets the
// user edit ten text tags (make, model, description, software, artist, rights notice, the three
// date-times and the user comment), which the pane writes back.
#pragma once

#include "metadata/ui/MetadataGridCtrl.h"

#include <string>

struct MetadataRecord;
struct MetadataTagTable;

// How many rows the grid lets the user edit.
constexpr int kExifEditableRowCount = 10;

class CExifPropertyCtrl : public CMetadataGridCtrl {
    DECLARE_DYNAMIC(CExifPropertyCtrl)
public:
    CExifPropertyCtrl();
    ~CExifPropertyCtrl() override;
    CExifPropertyCtrl(const CExifPropertyCtrl&) = delete;
    CExifPropertyCtrl& operator=(const CExifPropertyCtrl&) = delete;

    // Shows the record's tags (null: only the editable rows, empty) and remembers the record,
    // which stays its lender's. FALSE when the rows cannot be built.
    [[nodiscard]] BOOL ShowMetadata(MetadataRecord* record);
    // Writes the editable rows the user changed since the last ShowMetadata into table (IFD0;
    // the Exif rows into its Exif sub-directory, made when missing). A row left as shown is not
    // written, so a date read from the file is never re-encoded. A cleared row becomes a tag
    // with count 0, which the writers remove. FALSE when the rows were never built or memory
    // runs out.
    [[nodiscard]] BOOL StoreEdits(MetadataTagTable* table);

    // The record last shown (borrowed).
    MetadataRecord* GetShownRecord() const { return m_record; }
    // A group's property (0 to 5) and a row of it, or null before the rows exist.
    CMFCPropertyGridProperty* GetGroupProperty(int group) const;
    CMFCPropertyGridProperty* GetRowProperty(int group, int row) const;

protected:
    void AddRows() override;
    void ForgetRows() override;

private:
    struct ShownEdit {
        std::string text; // the row's text as ShowMetadata left it
        bool valid = false;
        SYSTEMTIME time{}; // a date row's stored time (UTC) as ShowMetadata left it
    };
    bool IsRowEdited(int editable) const;

    MetadataRecord* m_record = nullptr;
    CMFCPropertyGridProperty* m_groups[6] = {};
    ShownEdit m_shown[kExifEditableRowCount];
};
