"""The generated document shapes that the format benchmarks share.

    text    records that are mostly prose: non-ASCII text in several scripts
            (two-, three- and four-byte UTF-8), escapes (quotes, backslashes,
            newlines, tabs, control characters) and, in every fourth record,
            \\uXXXX escapes of the non-ASCII characters (surrogate pairs too);
    number  many records with the same short keys whose values are mostly
            numbers: integers of every width, decimals, full-precision and
            exponent-form doubles;
    nested  chains that alternate objects and arrays as deep as the reader
            allows (the plain documents open 122 brackets of the 127 allowed);
    timeline  a social-media timeline: many small posts, each with a short
            text that is mostly non-ASCII, a user record, entity lists, ids
            as numbers and as strings, and many nulls and booleans;
    catalog  an event catalog: performances whose prices and seat areas are
            numbers under the same few keys, with nulls and short codes,
            indented as such files often are.

Each document is a JSON array of such items, grown to a given size in bytes,
with a fixed seed, so every run and every build gets the same bytes. The same
items can be written in the tagged form of model values ({"Map":{...}}),
where each level of nesting costs two brackets, so the nested chains are made
half as deep there.
"""

import json
import random

# Deepest chain: top array + chain levels + the innermost small array.
PLAIN_CHAIN = 120
# Tagged form: {"List":[ opens 2, each level 2, the innermost array and its scalar 3.
TAGGED_CHAIN = 60

WORDS = (
    "model sync peer patch revision value stream store replica change update "
    "the a of and to in is for with on as by at from that this which "
    "été naïve façade Größe smørrebrød crème brûlée déjà-vu über coöperate "
    "Ελληνικά κείμενο кириллица текст 日本語の文章 中文字符 한국어 텍스트 "
    "עברית العربية हिन्दी ไทย 🎉 🚀 👩‍💻 ∑∫√∞ €£¥ “quotes” ‘single’ — …"
).split()
ESCAPED = ['"quoted"', "back\\slash", "tab\there", "line\nbreak", "crlf\r\n", "ctrl\u0001\u001f", "a/b", "bell\u0007"]


def _sentence(rng, n):
    words = rng.choices(WORDS, k=n)
    if rng.random() < 0.5:
        words[rng.randrange(n)] = rng.choice(ESCAPED)
    return " ".join(words)


def text_item(rng, i):
    return {
        "id": i,
        "title": _sentence(rng, rng.randrange(4, 10)),
        "body": "\n\n".join(_sentence(rng, rng.randrange(20, 60)) for _ in range(rng.randrange(1, 4))),
        "author": {"name": _sentence(rng, 2), "bio": _sentence(rng, rng.randrange(5, 15))},
        "tags": [rng.choice(WORDS) for _ in range(rng.randrange(1, 5))],
        "comments": [{"by": _sentence(rng, 1), "text": _sentence(rng, rng.randrange(5, 25))}
                     for _ in range(rng.randrange(3))],
        "draft": rng.random() < 0.1,
    }


def number_item(rng, i):
    return {
        "id": i,
        "ts": 1_700_000_000_000 + i * 37 + rng.randrange(37),
        "lat": round(rng.uniform(-90, 90), 6),
        "lon": round(rng.uniform(-180, 180), 6),
        "alt": rng.uniform(-500, 9000),
        "temp": round(rng.gauss(15, 10), 2),
        "count": rng.randrange(1000),
        "delta": rng.randrange(-2**31, 2**31),
        "big": rng.randrange(-2**62, 2**62),
        "ratio": rng.random(),
        "tiny": rng.random() * 1e-9,
        "huge": rng.random() * 1e22,
        "ok": rng.random() < 0.9,
        "readings": [round(rng.gauss(0, 100), 3) for _ in range(8)],
    }


def nested_item(rng, depth):
    value = [rng.randrange(10**6), rng.random(), "leaf", None]
    for level in range(depth):
        if level % 2:
            value = [level, value, round(rng.random(), 4), f"n{rng.randrange(10**4)}"]
        else:
            value = {"level": level, "name": f"node {rng.randrange(10**6)}", "next": value,
                     "on": rng.random() < 0.5, "weight": rng.randrange(-1000, 1000)}
    return value


def nested_plain(rng, i):
    return nested_item(rng, PLAIN_CHAIN)


def nested_tagged(rng, i):
    return nested_item(rng, TAGGED_CHAIN)


# Short posts, mostly in scripts other than Latin, with a few mentions,
# tags and links in ASCII.
POST_WORDS = (
    "今日は 天気が いい ですね 明日 の 予定 を 確認 します 新しい 写真 を 投稿 しました "
    "ありがとう ございます 楽しみ にしています 東京 大阪 ラーメン 美味しい "
    "오늘 날씨 좋네요 감사합니다 Привет как дела сегодня отличный день "
    "最高 (*^^*) ！ 。 、 😊 🎉 ✨ 👍 RT"
).split()
SCREEN_NAMES = ["aym0566x", "yuttari1998", "nasuminorth", "sakuramaru", "hanako_t", "kenji77", "mia_s", "ryo_k"]
LANGS = ["ja", "ja", "ja", "ko", "ru", "en"]


def _post_text(rng):
    words = rng.choices(POST_WORDS, k=rng.randrange(3, 14))
    if rng.random() < 0.4:
        words.insert(0, "@" + rng.choice(SCREEN_NAMES))
    if rng.random() < 0.2:
        words.append("http://t.co/" + "".join(rng.choices("abcdefghijkLMNOP0123456789", k=10)))
    return " ".join(words)


def timeline_item(rng, i):
    post_id = 505874924095815681 - i * 1_000 - rng.randrange(1_000)
    user_id = rng.randrange(10**8, 3 * 10**9)
    name = rng.choice(SCREEN_NAMES)
    mentions = [{"screen_name": rng.choice(SCREEN_NAMES), "name": " ".join(rng.choices(POST_WORDS, k=2)),
                 "id": (mid := rng.randrange(10**8, 3 * 10**9)), "id_str": str(mid),
                 "indices": [(a := rng.randrange(40)), a + rng.randrange(5, 15)]}
                for _ in range(rng.randrange(3))]
    return {
        "metadata": {"result_type": "recent", "iso_language_code": (lang := rng.choice(LANGS))},
        "created_at": f"Sun Aug 31 00:{rng.randrange(60):02d}:{rng.randrange(60):02d} +0000 2014",
        "id": post_id,
        "id_str": str(post_id),
        "text": _post_text(rng),
        "source": "<a href=\"http://twitter.com/download/iphone\" rel=\"nofollow\">Twitter for iPhone</a>",
        "truncated": False,
        "in_reply_to_status_id": None,
        "in_reply_to_user_id": user_id if mentions else None,
        "in_reply_to_screen_name": mentions[0]["screen_name"] if mentions else None,
        "user": {
            "id": user_id,
            "id_str": str(user_id),
            "name": " ".join(rng.choices(POST_WORDS, k=rng.randrange(1, 3))),
            "screen_name": name,
            "location": rng.choice(["", "東京", "大阪 ", "서울", "Москва"]),
            "description": _post_text(rng),
            "url": None,
            "protected": False,
            "followers_count": rng.randrange(10**5),
            "friends_count": rng.randrange(10**4),
            "listed_count": rng.randrange(100),
            "favourites_count": rng.randrange(10**4),
            "utc_offset": rng.choice([None, 32400, -36000]),
            "time_zone": rng.choice([None, "Tokyo", "Seoul"]),
            "geo_enabled": rng.random() < 0.3,
            "verified": False,
            "statuses_count": rng.randrange(10**5),
            "lang": lang,
            "profile_background_color": "C0DEED",
            "default_profile": rng.random() < 0.5,
        },
        "geo": None,
        "coordinates": None,
        "retweet_count": rng.randrange(100) if rng.random() < 0.3 else 0,
        "favorite_count": rng.randrange(100) if rng.random() < 0.3 else 0,
        "entities": {
            "hashtags": [{"text": rng.choice(POST_WORDS), "indices": [rng.randrange(40), rng.randrange(40, 80)]}
                         for _ in range(rng.randrange(2))],
            "symbols": [],
            "urls": [],
            "user_mentions": mentions,
        },
        "favorited": False,
        "retweeted": False,
        "lang": lang,
    }


VENUES = ["PLEYEL_PLEYEL", "SALLE_PLEYEL", "THEATRE_CHATELET", "OPERA_BASTILLE"]


def catalog_item(rng, i):
    categories = [rng.randrange(338_000_000, 339_000_000) for _ in range(rng.randrange(2, 6))]
    audiences = [337_100_890, 337_100_891, 337_100_892]
    return {
        "eventId": 138_586_341 + rng.randrange(2_000),
        "id": 339_887_544 + i * 3,
        "logo": rng.choice([None, "/images/UE0AAAAACEKo6QAAAAZDSVRM"]),
        "name": None,
        "prices": [{"amount": rng.randrange(5, 200) * 250, "audienceSubCategoryId": rng.choice(audiences),
                    "seatCategoryId": c} for c in categories for _ in range(rng.randrange(1, 3))],
        "seatCategories": [{"areas": [{"areaId": rng.randrange(205_705_000, 205_707_000), "blockIds": []}
                                      for _ in range(rng.randrange(1, 8))],
                            "seatCategoryId": c} for c in categories],
        "seatMapImage": None,
        "start": 1_372_701_600_000 + rng.randrange(10**4) * 86_400_000,
        "venueCode": rng.choice(VENUES),
    }


SHAPES = ("text", "number", "nested", "timeline", "catalog")


def tagged(plain):
    """The model-value form of plain JSON."""
    if plain is None:
        return "Null"
    if isinstance(plain, bool):
        return {"Bool": plain}
    if isinstance(plain, int):
        return {"Int": plain}
    if isinstance(plain, float):
        return {"Float": plain}
    if isinstance(plain, str):
        return {"Str": plain}
    if isinstance(plain, list):
        return {"List": [tagged(x) for x in plain]}
    return {"Map": {k: tagged(v) for k, v in plain.items()}}


def _grow(shape, size, form, seed):
    rng = random.Random(f"{shape}/{seed}")
    make = {"text": text_item, "number": number_item,
            "nested": nested_tagged if form == "tagged" else nested_plain,
            "timeline": timeline_item, "catalog": catalog_item}[shape]
    parts, total, i = [], 0, 0
    while total < size:
        item = make(rng, i)
        if form == "tagged":
            item = tagged(item)
        # Most text goes out as raw UTF-8, every fourth text record escaped.
        ascii_only = shape == "text" and i % 4 == 3
        if shape == "catalog":
            part = json.dumps(item, indent=2).encode()
        else:
            part = json.dumps(item, ensure_ascii=ascii_only, separators=(",", ":")).encode()
        parts.append(part)
        total += len(part) + 1
        i += 1
    return parts


def plain_document(shape, size, seed=7):
    """UTF-8 bytes of a JSON array of `shape` items, about `size` bytes long."""
    return b"[" + b",".join(_grow(shape, size, "plain", seed)) + b"]"


def tagged_document(shape, size, seed=7):
    """UTF-8 bytes of the same kind of document in the tagged form of model values."""
    return b'{"List":[' + b",".join(_grow(shape, size, "tagged", seed)) + b"]}"
