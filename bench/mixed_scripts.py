"""A mixed-script text for the benchmarks: paragraphs of English (the
corpus's own), German, Spanish, French with IPA transcriptions, Greek,
Russian, Chinese and English in fullwidth forms, in proportions that put a
non-ASCII letter in about a third of the words.

    .venv/bin/python bench/mixed_scripts.py [--corpus PATH] [--out PATH]

writes bench/corpus/mixed_scripts.txt (8 MB) and prints its sha256 and the
share of its words, by kind of paragraph, that hold a letter outside ASCII.
The other paragraphs are made from word lists below and from words made of
each language's syllables, picked with a skewed distribution as a
language's words are: a few words very common, a long tail of rare ones.
The same arguments always give the same bytes.
"""

from __future__ import annotations

import argparse
import hashlib
import itertools
import pathlib
import random

from bench_texts import HERE, default_corpus, read_corpus

# Words of each language, most of them as they are, some as stems that
# take one of the endings that follow them.
GERMAN = (
    "der die das und ist nicht ein eine zu mit von auf für über Straße Größe "
    "Müller Fußball schön würde können müssen Mädchen Bäume Brücke Gebäude "
    "Öffnung Übersetzung Zürich München Köln Österreich größer weiß heißt Füße "
    "Prüfung Lösung Anschluss Wörterbuch Stadt Land Zeit Jahr Haus Arbeit Frage "
    "gehen sehen machen sagen kommen Regierung Schule Kinder Wasser"
).split()
SPANISH = (
    "el la los las de que y en un una por con para más también señor mañana "
    "niño año corazón canción información nación después pequeño español "
    "según aquí así está están fácil difícil música educación ciudad tiempo "
    "gobierno país días vida trabajo historia mundo parte casa agua"
).split()
FRENCH = (
    "le la les de des et un une est pas pour dans sur avec été élève "
    "français très où à déjà fenêtre hôpital garçon leçon château forêt "
    "première deuxième société université évidemment problème système "
    "l’homme d’abord qu’il c’est aujourd’hui temps monde pays ville travail"
).split()
# Transcriptions with combining marks (the nasal tilde) and modifier letters.
IPA = (
    "/fʁɑ̃sɛ/ /ʃɑto/ /ɔ̃/ /bɔ̃ʒuʁ/ /lɔm/ /ɡaʁsɔ̃/ /ləsɔ̃/ /fənɛtʁ/ /opital/ "
    "/pʁəmjɛʁ/ /ɛ̃/ /œ̃/ /ɥi/ /sɔsjete/ /ynivɛʁsite/ /vil/ /tɑ̃/ /mɔ̃d/"
).split()
GREEK_WORDS = (
    "και το της την των στο στη που είναι για με από Ελλάδα Αθήνα θάλασσα "
    "ψυχή ἀρετή ἀλήθεια φιλοσοφία καλημέρα ευχαριστώ γλώσσα ημέρα ιστορία "
    "μουσική δημοκρατία ΕΛΛΑΔΑ ΑΘΗΝΑ Σωκράτης Πλάτων"
).split()
RUSSIAN_WORDS = (
    "и в не на что он с как это по но из у за от так же Москва Россия "
    "время жизнь книга слово ёлка объём съезд государство правительство "
    "университет исследование развитие отношения МОСКВА Пётр"
).split()
# Syllables and endings from which each language's rarer words are made,
# so that a text has the long tail of distinct words that prose has.
SYLLABLES = {
    "German": (
        "ge ver be an aus ein schaft ung lich keit heit bau land stadt wir kun "
        "mä bä hö fü grü schö brü über straß größ weiß mü lö kö tür rä"
    ).split(),
    "Spanish": (
        "ca ma pe lo ri ta de co ne so bu ga ción sión ña ño rí lí dí tí mú "
        "pá bé cá ró llo cha que gui"
    ).split(),
    "French": (
        "par con tri mon de la ve ro sa li ta ment tion eur eau ière é è ê "
        "ç à ô û ï dé pré té ré cé"
    ).split(),
    "Greek": (
        "λο γο κα τα πα ρα μι νη σο δι φι θε χρο κο σμο πο λι ξε ψυ βα "
        "λό γό κά τά πά ρά μί νή σό δί"
    ).split(),
    "Russian": (
        "ко ра по ло на то ве ми ни де за про пре го ду жи ше сту бы ре че ща ю я ё ць ый ой ий"
    ).split(),
}
ENDINGS = {
    "German": ["", "", "en", "er", "e", "es", "ung", "ungen"],
    "Spanish": ["", "o", "a", "os", "as", "ar", "ado", "ión"],
    "French": ["", "", "e", "s", "es", "er", "ée", "ées"],
    "Greek": ["ος", "ου", "ο", "οι", "ων", "ους", "ή", "ές", "ία"],
    "Russian": ["", "а", "у", "ом", "е", "ы", "ов", "ами", "ах", "ость"],
}


class Vocabulary:
    """A language's words, the listed ones first and then made ones, picked
    with the weight 1/(rank + 1): a few very common, a long tail."""

    def __init__(self, rng: random.Random, language: str, listed: list[str], size: int = 6000):
        words = list(listed)
        seen = set(words)
        endings = ENDINGS[language]
        plain = [s for s in SYLLABLES[language] if s.isascii()]
        marked = [s for s in SYLLABLES[language] if not s.isascii()]

        def syllable() -> str:
            # Latin scripts mark a syllable now and then; the others have
            # only syllables of their own.
            return rng.choice(marked if not plain or rng.random() < 0.12 else plain)

        while len(words) < size:
            word = "".join(syllable() for _ in range(rng.randint(1, 4)))
            word += rng.choice(endings)
            if word not in seen:
                seen.add(word)
                words.append(word)
        self.words = words
        self.cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(size)))

    def pick(self, rng: random.Random) -> str:
        return rng.choices(self.words, cum_weights=self.cumulative)[0]


CHINESE = (
    "的一是不了在人有我他这中大来上国个到说们为子和你地出道也时年得就那要下以生会"
    "自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手"
    "十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法"
    "此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便"
)
CHINESE_PUNCTUATION = "，，，、。"


def skewed(rng: random.Random, items: list[str]) -> str:
    """An item picked with the weight 1/(rank + 1): a few very common, a long tail."""
    weights = [1.0 / (rank + 1) for rank in range(len(items))]
    return rng.choices(items, weights)[0]


def sentences(rng: random.Random, make_word, count: int) -> str:
    out = []
    for _ in range(count):
        words = [make_word() for _ in range(rng.randint(6, 16))]
        words[0] = words[0][:1].upper() + words[0][1:]
        for i in range(1, len(words) - 1):
            if rng.random() < 0.08:
                words[i] += ","
        out.append(" ".join(words) + rng.choice(".....?!"))
    return " ".join(out)


def french_with_ipa(rng: random.Random, words: Vocabulary) -> str:
    def word() -> str:
        w = words.pick(rng)
        return f"{w} {skewed(rng, IPA)}" if rng.random() < 0.1 else w

    return sentences(rng, word, rng.randint(3, 6))


def chinese(rng: random.Random) -> str:
    characters = list(CHINESE)
    out = []
    for _ in range(rng.randint(4, 8)):
        clause = "".join(skewed(rng, characters) for _ in range(rng.randint(6, 20)))
        out.append(clause + rng.choice(CHINESE_PUNCTUATION))
    return "".join(out)


FULLWIDTH = {c: chr(ord(c) + 0xFEE0) for c in map(chr, range(0x21, 0x7F))}


def fullwidth(paragraph: str) -> str:
    return "".join(FULLWIDTH.get(c, c) for c in paragraph)


def has_foreign_letter(word: str) -> bool:
    return any(ord(c) >= 0x80 and c.isalpha() for c in word)


def make_text(corpus: str, size: int, seed: int = 2027) -> tuple[str, dict[str, tuple[int, int]]]:
    """The text and, for each kind of paragraph, its words and those of
    them that hold a letter outside ASCII (words cut at white space; a
    Chinese character counts as a word)."""
    rng = random.Random(seed)
    lines = [line for line in corpus.splitlines() if len(line.split()) >= 8]

    def english(count: int) -> str:
        first = rng.randrange(len(lines) - count)
        return " ".join(lines[first : first + count])

    vocabularies = {
        language: Vocabulary(rng, language, listed)
        for language, listed in (
            ("German", GERMAN),
            ("Spanish", SPANISH),
            ("French", FRENCH),
            ("Greek", GREEK_WORDS),
            ("Russian", RUSSIAN_WORDS),
        )
    }

    def prose(language: str) -> str:
        return sentences(rng, lambda: vocabularies[language].pick(rng), rng.randint(3, 6))

    kinds = {
        "English": (lambda: english(6), 30),
        "German": (lambda: prose("German"), 10),
        "Spanish": (lambda: prose("Spanish"), 10),
        "French with IPA": (lambda: french_with_ipa(rng, vocabularies["French"]), 10),
        "Greek": (lambda: prose("Greek"), 6),
        "Russian": (lambda: prose("Russian"), 6),
        "Chinese": (lambda: chinese(rng), 3),
        "English in fullwidth forms": (lambda: fullwidth(english(2)), 8),
    }
    names = list(kinds)
    weights = [weight for _, weight in kinds.values()]
    counts = {name: (0, 0) for name in names}
    paragraphs: list[str] = []
    length = 0
    while length < size:
        name = rng.choices(names, weights)[0]
        paragraph = kinds[name][0]()
        words = [c for c in paragraph if c.isalpha()] if name == "Chinese" else paragraph.split()
        total, foreign = counts[name]
        counts[name] = (total + len(words), foreign + sum(map(has_foreign_letter, words)))
        paragraphs.append(paragraph)
        length += len(paragraph.encode()) + 1
    return "\n".join(paragraphs) + "\n", counts


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default=str(default_corpus()))
    parser.add_argument("--out", default=str(HERE / "corpus" / "mixed_scripts.txt"))
    parser.add_argument("--megabytes", type=float, default=8.0)
    args = parser.parse_args()
    text, counts = make_text(read_corpus(args.corpus), int(args.megabytes * 1e6))
    data = text.encode()
    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(data)
    total = sum(t for t, _ in counts.values())
    foreign = sum(f for _, f in counts.values())
    print(f"{out}: {len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()}")
    for name, (words, with_letter) in counts.items():
        print(f"  {name}: {words} words, {with_letter / max(words, 1):.2f} with a foreign letter")
    print(f"  all: {total} words, {foreign / total:.3f} with a letter outside ASCII")


if __name__ == "__main__":
    main()
