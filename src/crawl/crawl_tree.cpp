/*
 * Builds the record tree of a crawl, one file at a time. AddFile asks the scope for a key's
 * folders, walks down from the root through Folder, which reuses or makes each directory record,
 * and hangs the file under the deepest one with Add. lastEntry_ holds the tail of each parent's
 * chain, so an append needs no walk. MakeRoot must succeed first.
 */
#include "crawl/crawl_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool CrawlTree::MakeRoot(std::string_view top) {
    const std::string physical(top);
    root_ = list_.Append("", physical.c_str());
    if (root_ == nullptr) return false;
    root_->status |= LLS_DIRECTORY;
    if (status_ != nullptr) status_->Send(StatusType::kDirectory, scope_.Base());
    return true;
}

LinkRecord* CrawlTree::Add(LinkRecord* parent, std::string_view text, std::string_view physical) {
    const std::string name(text);
    const std::string file(physical);
    LinkRecord* r = nullptr;
    auto last = lastEntry_.find(parent);
    if (last == lastEntry_.end()) {
        // A parent without entries has no tail to append to, so a temporary record takes that
        // place; firstChild then keeps the new record reachable.
        LinkRecord anchor{};
        r = list_.AppendToChain(&anchor, name.c_str(), file.c_str());
        if (r == nullptr) return nullptr;
        parent->firstChild = r;
        lastEntry_.emplace(parent, r);
    } else {
        r = list_.AppendToChain(last->second, name.c_str(), file.c_str());
        if (r == nullptr) return nullptr;
        last->second = r;
    }
    parent->accessCount += 1;
    return r;
}

LinkRecord* CrawlTree::Folder(LinkRecord* parent, std::string_view text,
                              std::string_view physical) {
    auto key = std::make_pair(parent, std::string(text));
    if (auto it = folders_.find(key); it != folders_.end()) return it->second;
    LinkRecord* r = Add(parent, text, physical);
    if (r == nullptr) return nullptr;
    r->status |= LLS_DIRECTORY;
    folders_.emplace(std::move(key), r);
    return r;
}

LinkRecord* CrawlTree::AddFile(std::string_view key, std::string_view text) {
    if (root_ == nullptr) return nullptr;
    LinkRecord* parent = root_;
    std::string folder = scope_.Base();
    for (std::string_view name : scope_.FoldersOf(key)) {
        folder.append(name);
        folder.push_back('/');
        // Folder does not tell whether it made the record, but folders_ grows only when it did.
        const std::size_t before = folders_.size();
        parent = Folder(parent, name, folder);
        if (parent == nullptr) return nullptr;
        if (status_ != nullptr && folders_.size() != before) {
            status_->Send(StatusType::kDirectory, folder);
        }
    }
    return Add(parent, text, key);
}

void CrawlTree::SortEntries() {
    std::vector<LinkRecord*> entries;
    for (auto& [parent, last] : lastEntry_) {
        entries.clear();
        for (LinkRecord* r = parent->firstChild; r != nullptr; r = r->nextSibling) {
            entries.push_back(r);
        }
        std::stable_sort(entries.begin(), entries.end(), [](LinkRecord* a, LinkRecord* b) {
            return std::strcmp(a->Text(), b->Text()) < 0;
        });
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i]->nextSibling = i + 1 < entries.size() ? entries[i + 1] : nullptr;
        }
        parent->firstChild = entries.front();
        // The tail has changed with the order; a later Add would otherwise append in mid-chain and
        // cut off the entries behind.
        last = entries.back();
    }
}
