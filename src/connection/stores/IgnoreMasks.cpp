// The ignore list of a server entry, matched against a message's sender.
#include "connection/stores/IgnoreMasks.h"

namespace {

void appendFolded(std::u16string &out, QStringView text, CaseMapping mapping)
{
    // Appends without clearing and adds exactly one unit per input unit, which is why matches can
    // use buffer sizes as offsets.
    for (QChar c : text)
        out.push_back(IrcFoldChar(c.unicode(), mapping));
}

} // namespace

void IgnoreMasks::compile(const QList<SettingListEntry> &list, CaseMapping mapping)
{
    // Holding a shared copy keeps the list's data alive, so its address can't be reused by another
    // list. The pointer comparison in matches relies on this.
    m_list = list;
    m_mapping = mapping;
    m_compiled = true;
    ++m_compiles;
    m_masks.clear();
    m_masks.reserve(size_t(list.size()));
    for (const SettingListEntry &e : list) {
        // Disabled entries are left out here, so a list with nothing enabled compiles to no masks
        // and matches returns early.
        if (!e.Enabled)
            continue;
        Mask m;
        appendFolded(m.folded, clsServerSetting::IgnoreMask(e.Item), mapping);
        m.leadingStar = !m.folded.empty() && m.folded.front() == u'*';
        m.trailingStar = !m.folded.empty() && m.folded.back() == u'*';
        m_masks.push_back(std::move(m));
    }
}

bool IgnoreMasks::matches(const QList<SettingListEntry> &list, QStringView nick, QStringView user, QStringView host,
                          CaseMapping mapping)
{
    if (!m_compiled || m_mapping != mapping || m_list.size() != list.size() || m_list.constData() != list.constData())
        compile(list, mapping);
    if (m_masks.empty())
        return false;

    m_sender.clear();
    appendFolded(m_sender, nick, mapping);
    const size_t nickSize = m_sender.size();
    m_sender.push_back(u'!');
    appendFolded(m_sender, user, mapping);
    m_sender.push_back(u'@');
    const size_t hostAt = m_sender.size();
    appendFolded(m_sender, host, mapping);
    const std::u16string_view all(m_sender);
    const std::u16string_view foldedNick = all.substr(0, nickSize);
    const std::u16string_view foldedHost = all.substr(hostAt);

    for (const Mask &m : m_masks) {
        const std::u16string_view mask(m.folded);
        // The mask's length without its star. For "*.isp.net" it is 8, and the host "a.isp.net"
        // (9) is compared from position 1. The size tests below keep that subtraction from
        // wrapping; a host that is too short falls through to the next form.
        const size_t rest = mask.empty() ? 0 : mask.size() - 1;
        bool hit = false;
        if (m.leadingStar && foldedHost.size() >= rest)
            hit = foldedHost.substr(foldedHost.size() - rest) == mask.substr(1);
        else if (m.trailingStar && foldedHost.size() >= rest)
            hit = foldedHost.substr(0, rest) == mask.substr(0, rest);
        else
            hit = foldedNick == mask;
        // Masks such as "*!*@*.isp.net" begin with a star but fail the host-ending test, so the
        // whole sender is tried as well.
        if (hit || (!mask.empty() && wildcardMatch(mask, all)))
            return true;
    }
    return false;
}

bool IgnoreMasks::wildcardMatch(std::u16string_view pattern, std::u16string_view text)
{
    // Greedy with one back-track point: the last "*" seen takes one more
    // character whenever the rest fails. Linear for the masks people write.
    size_t p = 0, t = 0;
    size_t starP = std::u16string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP != std::u16string_view::npos) {
            // Pattern "*ab" on "aab": "a" matches, "b" fails against the second "a", so the star
            // takes one character and the match starts again at position 1, where "ab" fits.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over stand for an empty run, so "bob*" matches "bob".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}
