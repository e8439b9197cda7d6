// The record tree of a crawl: the same tree a walk builds, with the folders of the URLs' paths
// as directory records and a file record per page or other file the crawl reached, so that
// orphans, the report, the findings and the Summary read a crawl as they read a walk.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "crawl/crawl_url.h"
#include "log/status_reporter.h"
#include "store/link_list.h"

class CrawlTree {
  public:
    // status (may be null) gets a "DIRECTORY:" line for each folder of the site as it is
    // first recorded, as a walk sends one for each directory it lists.
    CrawlTree(LinkList& list, const CrawlScope& scope, StatusReporter* status = nullptr)
        : list_(list), scope_(scope), status_(status) {}

    // Makes the root record (text "", a directory): the scope's base folder, standing for the
    // file named top (the start page), which is never counted as unmatched. False when no
    // memory could be had.
    bool MakeRoot(std::string_view top);
    LinkRecord* Root() const { return root_; }

    // The record of a file of the site whose key (in scope) is key, named text, under the
    // records of its folders (made as needed, each with its "DIRECTORY:" line); null when no
    // memory could be had.
    LinkRecord* AddFile(std::string_view key, std::string_view text);
    // The directory record text (file name physical) under parent, made when there is none;
    // null when no memory could be had.
    LinkRecord* Folder(LinkRecord* parent, std::string_view text, std::string_view physical);
    // A new record text (file name physical) at the end of parent's entries; null when no
    // memory could be had.
    LinkRecord* Add(LinkRecord* parent, std::string_view text, std::string_view physical);

    // Puts the entries of every directory in byte order of their texts, as a walk lists them.
    void SortEntries();

  private:
    LinkList& list_;
    const CrawlScope& scope_;
    StatusReporter* status_;
    LinkRecord* root_ = nullptr;
    std::unordered_map<LinkRecord*, LinkRecord*> lastEntry_;  // directory -> its last entry
    std::map<std::pair<LinkRecord*, std::string>, LinkRecord*> folders_;
};
