/*
 * Shows a record's tags in a property grid and hands changed rows back to a tag table.
 * ShowMetadata builds the rows, lets FormatExifTags push texts into them through a CExifRowFiller,
 * hides what stayed empty and not editable, and then takes a snapshot of the editable rows in
 * m_shown. StoreEdits later compares the rows with that snapshot, so it depends on a ShowMetadata
 * having run first. Rows are addressed by group and row index throughout, and these match
 * positions in kExifGroups.
 */
#include "metadata/ui/ExifPropertyCtrl.h"

#include "metadata/ExifTagText.h"
#include "metadata/MetadataRecord.h"
#include "metadata/ui/MetadataPropertyItems.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

CMetaDateTimeProp* AsDateRow(CMFCPropertyGridProperty* row) {
    return dynamic_cast<CMetaDateTimeProp*>(row);
}

// Leaves out the weekday and the milliseconds, so 12:00:05.000 and 12:00:05.250 on one day count
// as the same time.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

} // namespace

// Fills the grid's rows from the tag walk, noting which rows got a text.
class CExifRowFiller : public ExifRowSink {
public:
    // The flags take the shape of kExifGroups and start false, so one filler serves a single
    // showing; reusing it would keep rows of the earlier record marked as filled.
    explicit CExifRowFiller(CExifPropertyCtrl* grid) : m_grid(grid) {
        for (uint32_t g = 0; g < kExifGroupCount; ++g)
            m_filled[g].assign(kExifGroups[g].rowCount, false);
    }

    // Ignores a null text and any index outside the table, which also keeps the m_filled access in
    // bounds: in a group of 12 rows, row 12 is turned away. A row refused here stays unfilled, and
    // ShowMetadata clears it.
    void SetRowText(uint32_t group, uint32_t row, const char* text) override {
        if (text == nullptr || group >= kExifGroupCount || row >= kExifGroups[group].rowCount)
            return;
        CMFCPropertyGridProperty* property = m_grid->GetRowProperty(int(group), int(row));
        if (property == nullptr)
            return;
        CMFCPropertyGridProperty* groupProperty = m_grid->GetGroupProperty(int(group));
        if (!groupProperty->IsVisible())
            groupProperty->Show(TRUE, FALSE);
        if (CMetaDateTimeProp* date = AsDateRow(property)) {
            // The text is shown even when it does not parse as a date; the flag passed to SetTime
            // then marks the time as not valid.
            ExifDateRow parsed = ParseExifDateRow(text);
            date->SetValue(parsed.text.c_str());
            date->SetTime(parsed.utc, parsed.valid ? TRUE : FALSE);
        } else {
            property->SetValue(text);
        }
        property->Show(TRUE, FALSE);
        m_filled[group][row] = true;
    }

    // Does no range check, so callers must stay within the row counts of kExifGroups.
    bool IsFilled(uint32_t group, uint32_t row) const { return m_filled[group][row]; }

private:
    CExifPropertyCtrl* m_grid;
    std::vector<bool> m_filled[kExifGroupCount];
};

IMPLEMENT_DYNAMIC(CExifPropertyCtrl, CMetadataGridCtrl)

CExifPropertyCtrl::CExifPropertyCtrl() : CMetadataGridCtrl(kMetadataGridExif) {}

CExifPropertyCtrl::~CExifPropertyCtrl() = default;

CMFCPropertyGridProperty* CExifPropertyCtrl::GetGroupProperty(int group) const {
    // The upper bound is inclusive because one more group, without rows, follows those of the
    // table at index kExifGroupCount.
    return IsBuilt() && group >= 0 && group <= int(kExifGroupCount) ? m_groups[group] : nullptr;
}

CMFCPropertyGridProperty* CExifPropertyCtrl::GetRowProperty(int group, int row) const {
    CMFCPropertyGridProperty* groupProperty = GetGroupProperty(group);
    return groupProperty != nullptr ? groupProperty->GetSubItem(row) : nullptr;
}

void CExifPropertyCtrl::AddRows() {
    // The last pass makes the extra group, whose loop over rows is skipped. Every table row must
    // be added, in order, since GetRowProperty finds a row by its position alone.
    for (uint32_t g = 0; g <= kExifGroupCount; ++g) {
        const bool empty = g == kExifGroupCount;
        auto group = std::make_unique<CMFCPropertyGridProperty>(
            LoadRowText(empty ? kExifEmptyGroupNameId : kExifGroups[g].nameId).c_str());
        for (uint32_t r = 0; !empty && r < kExifGroups[g].rowCount; ++r) {
            const ExifRowDef& def = kExifGroups[g].rows[r];
            const std::string name = LoadRowText(def.nameId);
            std::unique_ptr<CMFCPropertyGridProperty> row;
            if (def.date)
                row = std::make_unique<CMetaDateTimeProp>(name.c_str());
            else
                row = std::make_unique<CMFCPropertyGridProperty>(name.c_str(), "");
            row->AllowEdit(def.editable ? TRUE : FALSE);
            // Ownership passes only after the add succeeds; until then the unique_ptr frees the
            // row if the exception leaves this function.
            if (!group->AddSubItem(row.get()))
                throw std::bad_alloc();
            (void)row.release(); // the group owns it now
        }
        if (AddProperty(group.get(), FALSE, FALSE) < 0)
            throw std::bad_alloc();
        m_groups[g] = group.release(); // the grid owns it now
    }
}

void CExifPropertyCtrl::ForgetRows() {
    // The pointers are borrowed from the grid, so they are cleared and not deleted.
    std::memset(m_groups, 0, sizeof m_groups);
}

BOOL CExifPropertyCtrl::ShowMetadata(MetadataRecord* record) {
    if (!BuildRows())
        return FALSE;
    // An edit still open belongs to the item shown before.
    EndEditItem(FALSE);
    CExifRowFiller filler(this);
    if (record != nullptr && (record->partsPresent & META_TAGS) && record->tags != nullptr) {
        ExifFormatContext context{&filler, record->fileByteOrder};
        FormatExifTags(&context, record->tags);
    }
    // Runs after the tag walk because only then is it known which rows got a text. Unfilled rows
    // lose the text of the record shown before; the editable ones stay visible so that a value can
    // be typed in. A group shows if at least one of its rows does.
    for (uint32_t g = 0; g < kExifGroupCount; ++g) {
        bool anyVisible = false;
        for (uint32_t r = 0; r < kExifGroups[g].rowCount; ++r) {
            CMFCPropertyGridProperty* row = m_groups[g]->GetSubItem(int(r));
            if (!filler.IsFilled(g, r)) {
                row->SetValue("");
                row->Show(kExifGroups[g].rows[r].editable ? TRUE : FALSE, FALSE);
            }
            anyVisible = anyVisible || row->IsVisible();
        }
        m_groups[g]->Show(anyVisible ? TRUE : FALSE, FALSE);
    }
    m_groups[kExifGroupCount]->Show(m_groups[kExifGroupCount]->GetSubItemsCount() > 0, FALSE);

    // The snapshot is read back from the rows, not from the tags, so a text the grid altered while
    // taking it in does not look like an edit later.
    for (uint32_t i = 0; i < kExifEditableTagCount; ++i) {
        const ExifEditableTag& tag = kExifEditableTags[i];
        CMFCPropertyGridProperty* row = GetRowProperty(int(tag.group), int(tag.row));
        m_shown[i].text = row->GetValue().text;
        CMetaDateTimeProp* date = AsDateRow(row);
        m_shown[i].valid = date != nullptr && date->IsTimeValid() != FALSE;
        m_shown[i].time = date != nullptr ? date->GetTime() : SYSTEMTIME{};
    }
    m_record = record;
    // The Show calls above pass FALSE to put off the layout, which is done once here for all rows.
    AdjustLayout();
    return TRUE;
}

bool CExifPropertyCtrl::IsRowEdited(int editable) const {
    const ExifEditableTag& tag = kExifEditableTags[editable];
    CMFCPropertyGridProperty* row = GetRowProperty(int(tag.group), int(tag.row));
    if (row == nullptr)
        return false;
    const ShownEdit& shown = m_shown[editable];
    if (row->GetValue().text != shown.text)
        return true;
    CMetaDateTimeProp* date = AsDateRow(row);
    // A date row differs when its validity changed, or when it was and still is valid but holds
    // another time. Two invalid times are equal whatever their fields contain.
    return date != nullptr && ((date->IsTimeValid() != FALSE) != shown.valid ||
                               (shown.valid && !SameTime(date->GetTime(), shown.time)));
}

BOOL CExifPropertyCtrl::StoreEdits(MetadataTagTable* table) {
    if (!IsBuilt() || table == nullptr)
        return FALSE;
    // Text still in the editor counts as typed.
    EndEditItem(TRUE);
    for (uint32_t i = 0; i < kExifEditableTagCount; ++i) {
        // Rows left as shown stay as the file has them: a date re-encoded through the zone rules
        // could move, and a text the grid cleaned for showing would lose its bytes.
        if (!IsRowEdited(int(i)))
            continue;
        const ExifEditableTag& tag = kExifEditableTags[i];
        CMFCPropertyGridProperty* row = GetRowProperty(int(tag.group), int(tag.row));
        // Stays empty for a date row without a valid time, so a date the user cleared is stored as
        // a cleared row.
        std::string text;
        if (CMetaDateTimeProp* date = AsDateRow(row)) {
            if (date->IsTimeValid())
                text = FormatExifDateTag(date->GetTime());
        } else {
            text = row->GetValue().text;
        }
        // On failure the rows stored before this one remain in the table. Success does not renew
        // m_shown, so a second call without a new ShowMetadata writes the same rows again.
        if (!StoreExifEditText(table, tag, text))
            return FALSE;
    }
    return TRUE;
}
