# What fuzz/run, fuzz/smoke and fuzz/coverage share about the targets: their names, the
# folders of outside inputs each one reads, the longest input worth trying and
# its dictionary. Sourced by bash scripts; defines functions only.

fuzz_targets=(html article opml feed request_text guards url gzip server)

# Folders of inputs beyond fuzz/seeds: the test fixtures of the checkout
# ($1) and the third-party corpus ($2); missing ones are skipped by callers.
fuzz_sources() {
  local root=$1 corpus=$2
  case $3 in
    html) echo "$corpus/html5lib-tests/tokenizer $corpus/feedparser/tests/wellformed/sanitize $corpus/readability/test/test-pages" ;;
    article) echo "$corpus/readability/test/test-pages" ;;
    opml) echo "$root/tests/app/fixtures $corpus/opml" ;;
    feed) echo "$corpus/gofeed/testdata $corpus/feedparser/tests" ;;
    *) echo "" ;;
  esac
}

fuzz_max_len() {
  case $1 in
    html | article) echo 131072 ;;
    opml | feed) echo 65536 ;;
    server) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# The dictionary of a target in the fuzz folder $1, or nothing.
fuzz_dict() {
  local name
  case $2 in
    html | article) name=html ;;
    opml | feed) name=feed ;;
    request_text | guards | server) name=http ;;
    url) name=url ;;
    *) return 0 ;;
  esac
  [[ -f $1/dict/$name.dict ]] && echo "$1/dict/$name.dict"
}

# Executions of the fixed pass of fuzz/smoke: about ten seconds each on one
# core of the development machines, so `make test` stays short.
fuzz_smoke_runs() {
  case $1 in
    guards) echo 1000000 ;;
    request_text | url) echo 300000 ;;
    gzip) echo 200000 ;;
    html | feed) echo 120000 ;;
    article | opml) echo 60000 ;;
    server) echo 15000 ;;
  esac
}
