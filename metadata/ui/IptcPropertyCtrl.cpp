#include "metadata/ui/IptcPropertyCtrl.h"

#include "metadata/ui/MetadataPropertyItems.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

bool SameIptcTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A text row that refuses a value its dataset cannot hold, so that the user learns it while
// typing rather than by a save that fails or by a field the next reader drops.
class CIptcTextProperty : public CMFCPropertyGridProperty {
public:
    CIptcTextProperty(LPCSTR name, uint32_t rowIndex)
        : CMFCPropertyGridProperty(name, ""), m_rowIndex(rowIndex) {}

    BOOL TextToVar(const std::string& text) override {
        if (!IptcRowTextFits(m_rowIndex, text)) {
            MessageBeep(MB_ICONEXCLAMATION);
            return FALSE;
        }
        return CMFCPropertyGridProperty::TextToVar(text);
    }

private:
    uint32_t m_rowIndex;
};

} // namespace

IMPLEMENT_DYNAMIC(CIptcPropertyCtrl, CMetadataGridCtrl)

CIptcPropertyCtrl::CIptcPropertyCtrl() : CMetadataGridCtrl(kMetadataGridIptc) {}

CIptcPropertyCtrl::~CIptcPropertyCtrl() {
    FreeIptcData(&m_data);
}

CMFCPropertyGridProperty* CIptcPropertyCtrl::GetRowProperty(uint32_t rowIndex) const {
    return rowIndex < kIptcRowCount ? m_rows[rowIndex] : nullptr;
}

void CIptcPropertyCtrl::AddRows() {
    uint32_t rowIndex = 0;
    for (const IptcGroupDef& def : kIptcGroups) {
        auto group = std::make_unique<CMFCPropertyGridProperty>(LoadRowText(def.nameId).c_str());
        for (uint32_t r = 0; r < def.rowCount; ++r, ++rowIndex) {
            std::string name = LoadRowText(def.rowIds[r]);
            std::unique_ptr<CMFCPropertyGridProperty> row;
            switch (GetIptcRowKind(rowIndex)) {
            case IPTC_ROW_URGENCY:
            case IPTC_ROW_CATEGORY: {
                bool urgency = GetIptcRowKind(rowIndex) == IPTC_ROW_URGENCY;
                int count = urgency ? kIptcUrgencyOptionCount : kIptcCategoryOptionCount;
                auto made = std::make_unique<CIptcOptionProperty>(name.c_str());
                CIptcOptionProperty* option = made.get();
                row = std::move(made);
                for (int i = 0; i < count; ++i)
                    option->AddOption(LoadRowText(urgency ? IptcUrgencyOptionStringId(i)
                                                          : IptcCategoryOptionStringId(i))
                                          .c_str(),
                                      FALSE);
                option->SetNoneIndex(count - 1);
                option->SetData(static_cast<DWORD_PTR>(-1));
                option->AllowEdit(FALSE);
                break;
            }
            case IPTC_ROW_DATE:
                row = std::make_unique<CMetaDateTimeProp>(name.c_str());
                break;
            case IPTC_ROW_TEXT:
            case IPTC_ROW_REPEATABLE:
                row = std::make_unique<CIptcTextProperty>(name.c_str(), rowIndex);
                break;
            }
            if (row != nullptr && !group->AddSubItem(row.get()))
                throw std::bad_alloc();
            m_rows[rowIndex] = row.release(); // the group owns it now
        }
        // A grid that cannot take the group is as short of memory as one that cannot make it.
        if (AddProperty(group.get(), FALSE, FALSE) < 0)
            throw std::bad_alloc();
        (void)group.release(); // the grid owns it now
    }
}

void CIptcPropertyCtrl::ForgetRows() {
    for (CMFCPropertyGridProperty*& r : m_rows)
        r = nullptr;
}

BOOL CIptcPropertyCtrl::ShowMetadata(const MetadataRecord* record) {
    if (!BuildRows())
        return FALSE;
    FreeIptcData(&m_data);
    // A block that fails to parse part-way shows what came before the fault.
    if (record != nullptr)
        (void)ParseIptcBlock(&m_data, record);
    IptcRowValue values[kIptcRowCount];
    ReadIptcRows(&m_data, values);
    for (uint32_t i = 0; i < kIptcRowCount; ++i) {
        CMFCPropertyGridProperty* row = m_rows[i];
        const IptcRowValue& value = values[i];
        switch (GetIptcRowKind(i)) {
        case IPTC_ROW_URGENCY:
        case IPTC_ROW_CATEGORY:
            row->SetData(static_cast<DWORD_PTR>(static_cast<intptr_t>(value.option)));
            row->SetValue(value.option >= 0 ? row->GetOption(value.option) : "");
            break;
        case IPTC_ROW_DATE:
            row->SetValue(value.text.c_str());
            static_cast<CMetaDateTimeProp*>(row)->SetTime(value.time, value.timeValid);
            break;
        case IPTC_ROW_TEXT:
        case IPTC_ROW_REPEATABLE:
            row->SetValue(value.text.c_str());
            break;
        }
        m_shown[i] = value;
        m_edited[i] = false;
    }
    AdjustLayout();
    return TRUE;
}

void CIptcPropertyCtrl::FreeData() {
    FreeIptcData(&m_data);
    // The rows showed the freed block: they go empty with it, so that no save writes a file's
    // fields into another.
    if (IsBuilt())
        (void)ShowMetadata(nullptr);
}

BOOL CIptcPropertyCtrl::BuildIptcList(IptcDatasetList* out, BOOL utf8) {
    *out = IptcDatasetList{};
    if (!IsBuilt())
        return FALSE;
    IptcRowValue values[kIptcRowCount];
    for (uint32_t i = 0; i < kIptcRowCount; ++i) {
        CMFCPropertyGridProperty* row = m_rows[i];
        IptcRowValue& value = values[i];
        const IptcRowValue& shown = m_shown[i];
        bool changed = false;
        switch (GetIptcRowKind(i)) {
        case IPTC_ROW_URGENCY:
        case IPTC_ROW_CATEGORY:
            value.option = static_cast<int>(static_cast<intptr_t>(row->GetData()));
            value.text = row->GetValue().text;
            changed = value.option != shown.option;
            break;
        case IPTC_ROW_DATE: {
            auto* date = static_cast<CMetaDateTimeProp*>(row);
            value.timeValid = date->IsTimeValid();
            value.time = date->GetTime();
            changed = value.timeValid != shown.timeValid ||
                      (value.timeValid && !SameIptcTime(value.time, shown.time));
            break;
        }
        case IPTC_ROW_TEXT:
        case IPTC_ROW_REPEATABLE:
            value.text = row->GetValue().text;
            changed = value.text != shown.text;
            break;
        }
        // Once changed, a row stays rebuilt from its value until another record is shown, also
        // when the user puts the first text back after a save rewrote the block.
        if (changed)
            m_edited[i] = true;
    }
    return BuildIptcDatasetList(out, values, m_edited, &m_data, utf8);
}
