# Thin wrappers over scripts/ and the CMake presets. See README.md.
.PHONY: deps build run routebench test bench package format clean

deps:
	@bash scripts/deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

run: build
	./build/bin/tarvik_desktop

routebench: build
	./build/bin/routebench data/prompts.jsonl out/

test:
	@bash scripts/test.sh

bench: build
	bash scripts/bench.sh

package: deps
	bash scripts/package.sh

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build out
