"""The key under which the remote bench files a URL: what a client sends for it, whatever way
the tool spells it. Scheme and host in lower case, the default port dropped, an empty path
written "/", path and query %-decoded and encoded again the one same way, the fragment dropped
(no client sends it). The generator, the server and the scorer all file URLs by this key."""
import urllib.parse

_DEFAULT_PORT = {"http": 80, "https": 443}
_PATH_SAFE = "/:@!$&'()*+,;=~-._"
_QUERY_SAFE = "/:@!$&'()*+,;=?~-._"


def url_key(url):
    """The key of an absolute http(s) URL, or None when it is none."""
    try:
        parts = urllib.parse.urlsplit(url.strip())
        port = parts.port
    except ValueError:
        return None
    scheme = parts.scheme.lower()
    host = (parts.hostname or "").lower().rstrip(".")
    if scheme not in _DEFAULT_PORT or not host:
        return None
    netloc = host if port in (None, _DEFAULT_PORT[scheme]) else "%s:%d" % (host, port)
    path = urllib.parse.quote(urllib.parse.unquote(parts.path) or "/", safe=_PATH_SAFE)
    key = "%s://%s%s" % (scheme, netloc, path)
    if parts.query:
        key += "?" + urllib.parse.quote(urllib.parse.unquote(parts.query), safe=_QUERY_SAFE)
    return key


def key_host(key):
    return urllib.parse.urlsplit(key).hostname
